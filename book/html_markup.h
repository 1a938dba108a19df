// A page as an HTML tree: elements chosen by simple CSS selectors, and the markup text of the
// chosen elements, written back out from the tree, which the extraction then cuts apart.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace quorvel {

/// An element of an HtmlDocument; valid as long as the document is.
using HtmlElement = const GumboInternalNode*;

/// A page parsed as browsers parse HTML: any text gives a document, the empty text one with an
/// empty head and body. Nothing recurses over the tree, so no nesting depth overflows the stack.
class HtmlDocument {
 public:
  /// Parses `text`, which must outlive the document: the tree points into it.
  /// Throws std::length_error for a text of 4 GiB or more, beyond the parser's reach.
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

 private:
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

}  // namespace quorvel
