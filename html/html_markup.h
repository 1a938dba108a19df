// A page as an HTML tree: elements chosen by simple CSS selectors, and the markup text of the
// chosen elements, written back out from the tree, which the extraction then cuts apart.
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
  // A piece of markup parsed as the content of an element of gumbo's tag `context`.
  HtmlDocument(std::string_view text, int context);
  friend std::string markup_line(std::string_view markup);

  class Blocks;
  std::unique_ptr<Blocks> blocks_;
  GumboInternalOutput* output_ = nullptr;
};

/// The markup text of `element` and everything inside it, written from the tree:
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

/// "[" + the markups of `elements` joined by ", " + "]"; "[]" for none.
std::string markup_list_text(const std::vector<HtmlElement>& elements);

/// The value of the attribute `name` of `element`, as the parser read it (character references
/// decoded); nullptr when the element has no such attribute.
const char* attribute(HtmlElement element, std::string_view name);

/// The text a reader sees in `markup` (a piece of markup such as markup() writes), on one line:
/// the piece is parsed as the content of a div, so character references are decoded and tags,
/// comments, scripts and styles leave only the text between them; every run of white space
/// (blanks, tabs, line feeds, no-break spaces) is one blank, none at either end.
/// Throws what HtmlDocument's constructor throws.
std::string markup_line(std::string_view markup);

/// The text a reader sees in `element`, on one line, as markup_line() gives it for the element's
/// markup, read from the tree without writing and parsing markup again.
std::string element_text(HtmlElement element);

/// The text that stands directly in `element`, as the parser read it: for a script, its source.
std::string raw_text(HtmlElement element);

/// The text a reader sees in `element`, as lines: each paragraph gives a line, and so does each
/// other block (a div, a list item, ...) and each part of one split by a line break. Inside a
/// line white space is treated as in markup_line(); lines are trimmed, empty lines dropped, and
/// the lines joined by line feeds, with none at the start or the end.
std::string element_lines(HtmlElement element);

}  // namespace quorvel
