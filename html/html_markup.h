// A page as an HTML tree: elements chosen by simple CSS selectors, walked node by node, and read
// as the text a reader sees.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace quorvel {

/// An element of an HtmlDocument; valid as long as the document is.
using HtmlElement = const GumboInternalNode*;

/// A node of an HtmlDocument: an element, a text or a comment; valid as long as the document is.
using HtmlNode = const GumboInternalNode*;

/// The bytes the parse of a text of `text_size` bytes may allocate in all: 16 times the text's
/// size plus 64 MiB. A real book page takes a small part of it.
std::size_t parse_allocation_budget(std::size_t text_size);

/// A page parsed as browsers parse HTML: almost any text gives a document, the empty text one
/// with an empty head and body. Nothing recurses over the tree, so no nesting depth overflows
/// the stack.
class HtmlDocument {
 public:
  /// Parses `text`, which must outlive the document: the tree points into it.
  /// Throws std::length_error for a text of 4 GiB or more, beyond the parser's reach;
  /// ParseError (html/parse_error.h) for the few malformed texts on which the parser gives up
  /// (such as "<table><svg><th><desc><select></table>") and for a text whose parse would
  /// allocate more than parse_allocation_budget(text.size()) bytes; std::bad_alloc when memory
  /// runs out.
  /// The parser gives up by calling abort(), so the first document installs a SIGABRT handler
  /// for the whole program: an abort during a parse leaves that parse, freeing all it holds;
  /// any other abort ends the program as before, with the action that was set before it.
  explicit HtmlDocument(std::string_view text);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  /// The elements that match `selector`, in document order, each once.
  /// A selector is one or more compounds separated by blanks (the descendant combinator); a
  /// compound is an optional type name followed by any number of "#id" and ".class" parts, at
  /// least one part in all, as in "div.intro#x span .tag". Type names match HTML elements in
  /// any letter case and other elements (SVG, MathML) exactly; classes and ids match exactly.
  /// The contents of a template element are not searched, as browsers do not search them.
  /// Throws std::invalid_argument for a selector outside this grammar.
  std::vector<HtmlElement> select(std::string_view selector) const;

  /// The HTML elements named `type` (in any letter case) that stand directly in the head
  /// element, in document order: where a page declares its own address.
  std::vector<HtmlElement> head_elements(std::string_view type) const;

 private:
  class Blocks;
  std::unique_ptr<Blocks> blocks_;
  GumboInternalOutput* output_ = nullptr;
};

/// The markup of `element` and everything inside it, written from the tree, for messages that
/// quote the page (the extraction itself reads the tree):
/// - a start tag holds the element's name and its attributes in source order, each as
///   name="value" (name="" when empty); an end tag follows the contents;
/// - a void HTML element (br, img, meta, ...) is written as "<br/>", with no end tag;
/// - text is written as parsed, character references decoded and line breaks normalised to
///   line feeds, with "&", "<" and ">" written back as "&amp;", "&lt;" and "&gt;"; in attribute
///   values "&" and '"' are written as "&amp;" and "&quot;";
/// - the text of script, style, xmp, iframe, noembed, noframes and plaintext elements, which the
///   parser reads without markup, is written as it stands;
/// - comments are written as "<!--...-->", CDATA sections (in SVG and MathML) as "<![CDATA[...]]>".
/// Names are those the parser read: HTML names in lower case, SVG names in their own case.
/// The text is valid UTF-8 whatever bytes the page held: text and attributes hold U+FFFD where
/// the page held bytes that are not UTF-8, and names of elements unknown to the parser lose them.
std::string markup(HtmlElement element);

/// The value of the attribute `name` of `element`, as the parser read it (character references
/// decoded); nullptr when the element has no such attribute.
const char* attribute(HtmlElement element, std::string_view name);

/// How many attributes `element` has; 0 for a node that is no element.
std::size_t attribute_count(HtmlElement element);

/// Whether `node` is the HTML element `name` (in lower case, as "br"): SVG and MathML elements
/// of the same name are not.
bool is_html_element(HtmlNode node, std::string_view name);

/// Whether `node` is an element named `name` as the parser read it (HTML names in lower case,
/// SVG names in their own case), in any namespace.
bool is_element_named(HtmlNode node, std::string_view name);

/// Whether `node` is a text (white space and CDATA included).
bool is_text(HtmlNode node);

/// The characters of a text (white space and CDATA included) or a comment, as the parser read
/// them; empty for an element.
std::string_view node_text(HtmlNode node);

/// The node that follows `node` in its parent, or nullptr when `node` is the last.
HtmlNode next_sibling(HtmlNode node);

/// The element `node` stands in; nullptr for the document.
HtmlNode parent_node(HtmlNode node);

/// Whether `text` occurs in a text, a comment, an attribute's name or an attribute's value of
/// `element` or of anything inside it, each searched on its own. Element names are not searched.
bool holds_anywhere(HtmlElement element, std::string_view text);

/// The nodes inside an element, in document order, as its markup lists them: each element when
/// it opens and again when it closes, each text and comment once. The element itself is not
/// among them, nor is anything outside it. A template's contents are. Needs no recursion however
/// deeply the page nests.
class HtmlWalk {
 public:
  enum class Step { open, close, text, comment, end };

  explicit HtmlWalk(HtmlElement root);

  /// The next step; node() is then the element that opens or closes, the text or the comment.
  /// `end` after the last, and from then on.
  Step next();
  HtmlNode node() const { return node_; }

 private:
  struct Level {
    HtmlNode parent;
    unsigned next_child;
  };
  std::vector<Level> levels_;
  HtmlNode node_ = nullptr;
};

/// Text gathered as a reader sees it, from the steps of an HtmlWalk: runs of white space
/// (blanks, tabs, line feeds, no-break spaces) shrink to one blank, none at either end; blocks
/// (div, p, li, ...) and line breaks start a new line, or give a blank when everything is one
/// line; scripts, styles, noscript, titles, heads and templates show nothing; comments are
/// never given to it.
class SeenText {
 public:
  enum class Form { one_line, lines };

  explicit SeenText(Form form) : one_line_(form == Form::one_line) {}

  /// What the step just taken in `walk` shows: an element that opens or closes, or a text. An
  /// element that closes without having opened here (the walk began inside it) counts as any
  /// other.
  void add(const HtmlWalk& walk, HtmlWalk::Step step);
  /// A text inside the elements opened so far, or a text's characters after the caller's
  /// changes.
  void add(std::string_view text);
  /// The text gathered, lines joined by line feeds; the gathering starts anew.
  std::string take();

 private:
  void open(HtmlElement element);
  void close(HtmlElement element);
  void break_line();

  bool one_line_;
  bool blank_pending_ = false;
  bool line_pending_ = false;
  std::size_t hidden_ = 0;  // elements open that show nothing, the outermost of them included
  std::string out_;
};

/// The text a reader sees in `element`, on one line (see SeenText).
std::string element_text(HtmlElement element);

/// The text that stands directly in `element`, as the parser read it: for a script, its source.
std::string raw_text(HtmlElement element);

/// The text a reader sees in `element`, as lines: each paragraph gives a line, and so does each
/// other block (a div, a list item, ...) and each part of one split by a line break. Inside a
/// line white space is treated as in element_text(); lines are trimmed, empty lines dropped, and
/// the lines joined by line feeds, with none at the start or the end.
std::string element_lines(HtmlElement element);

}  // namespace quorvel
