// Elements of an HtmlDocument chosen by simple CSS selectors: types, ids and classes, joined by
// the descendant combinator.
#pragma once

#include <string_view>
#include <vector>

#include "html/html_document.h"

namespace quorvel {

/// The elements of `document` that match `selector`, in document order, each once.
/// A selector is one or more compounds separated by blanks (the descendant combinator); a
/// compound is an optional type name followed by any number of "#id" and ".class" parts, at
/// least one part in all, as in "div.intro#x span .tag". Type names match HTML elements in
/// any letter case and other elements (SVG, MathML) exactly; classes and ids match exactly.
/// The contents of a template element are not searched, as browsers do not search them.
/// Throws std::invalid_argument for a selector outside this grammar.
std::vector<HtmlElement> select(const HtmlDocument& document, std::string_view selector);

/// The HTML elements named `type` (in any letter case) that stand directly in the head
/// element of `document`, in document order: where a page declares its own address.
std::vector<HtmlElement> head_elements(const HtmlDocument& document, std::string_view type);

}  // namespace quorvel
