// gumbo's own node types as the html module's sources read them: the document, the selectors,
// the walk and the markup writer share these. Never included outside html/, which keeps gumbo's
// header to itself.
#pragma once

#include <gumbo.h>

#include <string>
#include <string_view>

namespace quorvel::gumbo_tree {

/// Whether `node` is an element: a template is one too.
inline bool is_element(const GumboNode& node) {
  return node.type == GUMBO_NODE_ELEMENT || node.type == GUMBO_NODE_TEMPLATE;
}

/// The children of an element or of the document.
inline const GumboVector& children_of(const GumboNode& node) {
  return node.type == GUMBO_NODE_DOCUMENT ? node.v.document.children : node.v.element.children;
}

inline const GumboNode& child(const GumboVector& children, unsigned index) {
  return *static_cast<const GumboNode*>(children.data[index]);
}

/// The value of the attribute `name` (in lower case) of `element`; nullptr when it has none.
// The parser has put attribute names in lower case already; gumbo_get_attribute compares them
// blind to case once more, which costs more than the rest of the selection together.
inline const char* attribute_value(const GumboElement& element, std::string_view name) {
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    if (attribute->name == name) return attribute->value;
  }
  return nullptr;
}

/// The element's name as the parser read it (HTML names in lower case, SVG names in their own
/// case); `scratch` holds it when it is not one of gumbo's static names.
std::string_view element_name(const GumboElement& element, std::string& scratch);

}  // namespace quorvel::gumbo_tree
