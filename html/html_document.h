// A page parsed as an HTML tree within a memory budget, and its nodes: elements, texts and
// comments, their names, attributes and neighbours.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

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

  /// The document node, above the html element: where a search of the whole page starts.
  HtmlNode document_node() const;

 private:
  class Blocks;
  std::unique_ptr<Blocks> blocks_;
  GumboInternalOutput* output_ = nullptr;
};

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

/// The text that stands directly in `element`, as the parser read it: for a script, its source.
std::string raw_text(HtmlElement element);

}  // namespace quorvel
