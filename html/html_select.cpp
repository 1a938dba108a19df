/*
 * Finds elements by selectors made of type, id and class parts joined by blanks, and lists the
 * elements of one type directly in the head. The selector text is parsed into compounds first, so
 * a malformed one throws std::invalid_argument before any node is visited. The search then goes
 * through the tree with its own stack, testing each element against the compound its ancestors
 * have led up to. Results come in document order and point into the document, so they last no
 * longer than it does.
 */
#include "html/html_select.h"

#include <gumbo.h>

#include <cstddef>
#include <stdexcept>
#include <string>

#include "html/gumbo_tree.h"
#include "text/ascii.h"

namespace quorvel {

using gumbo_tree::attribute_value;
using gumbo_tree::child;
using gumbo_tree::element_name;
using gumbo_tree::is_element;

namespace {

struct SimpleSelector {
  enum class Kind { type, id, class_name };
  Kind kind;
  // Kept in the letter case of the selector, because ids, classes and the names of SVG and MathML
  // elements are compared exactly; only HTML type names ignore case.
  std::string name;
  GumboTag tag = GUMBO_TAG_UNKNOWN;  // for a type: gumbo's tag of that name, if it has one
};

using Compound = std::vector<SimpleSelector>;

bool is_name_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Bytes from 0x80 up let UTF-8 names through without decoding them. The cast matters where char
  // is signed, as such bytes would be negative there.
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_' || byte >= 0x80;
}

// Returns one compound per blank-separated group: "div.a #b" gives {type div, class a} and {id b}.
std::vector<Compound> parse_selector(std::string_view text) {
  const auto unsupported = [&] {
    return std::invalid_argument("unsupported selector \"" + std::string(text) +
                                 "\": only type, #id and .class parts joined by blanks");
  };
  std::vector<Compound> compounds;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && is_ascii_blank(text[i])) ++i;
    if (i == text.size()) break;
    Compound compound;
    while (i < text.size() && !is_ascii_blank(text[i])) {
      auto kind = SimpleSelector::Kind::type;
      if (text[i] == '#') {
        kind = SimpleSelector::Kind::id;
        ++i;
      } else if (text[i] == '.') {
        kind = SimpleSelector::Kind::class_name;
        ++i;
      } else if (!compound.empty()) {
        // Characters outside the grammar that follow a part end up here too, such as the '>' in
        // "a>b".
        throw unsupported();  // a type name stands first, and only once
      }
      const std::size_t start = i;
      while (i < text.size() && is_name_char(text[i])) ++i;
      // Catches a bare "#" or ".", and a group that begins with an unsupported character such as
      // '*'.
      if (i == start) throw unsupported();
      SimpleSelector simple{kind, std::string(text.substr(start, i - start))};
      if (kind == SimpleSelector::Kind::type) {
        const std::string lower = ascii_lowered(simple.name);
        simple.tag = gumbo_tagn_enum(lower.c_str(), static_cast<unsigned>(lower.size()));
      }
      compound.push_back(std::move(simple));
    }
    compounds.push_back(std::move(compound));
  }
  // An empty or blank text ends here. select relies on at least one compound when it takes size()
  // - 1.
  if (compounds.empty()) throw unsupported();
  return compounds;
}

// Compares whole words, so "pl" is found in "x pl" but not in "plain". Two blanks in a row yield
// an empty word, which equals no parsed name.
bool has_class(std::string_view classes, std::string_view wanted) {
  std::size_t start = 0;
  while (start < classes.size()) {
    std::size_t end = start;
    while (end < classes.size() && !is_ascii_blank(classes[end])) ++end;
    if (classes.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

bool has_type(const GumboElement& element, const SimpleSelector& type, std::string& scratch) {
  // Outside HTML the letter case counts: clipPath matches the SVG element, clippath does not.
  if (element.tag_namespace != GUMBO_NAMESPACE_HTML)
    return element_name(element, scratch) == type.name;
  if (element.tag != type.tag) return false;
  // All names gumbo does not know share one tag value, so equal tags prove nothing for them and
  // the names themselves decide.
  return type.tag != GUMBO_TAG_UNKNOWN ||
         equals_ignoring_ascii_case(element_name(element, scratch), type.name);
}

bool matches(const GumboElement& element, const Compound& compound, std::string& scratch) {
  for (const SimpleSelector& simple : compound) {
    switch (simple.kind) {
      case SimpleSelector::Kind::type:
        if (!has_type(element, simple, scratch)) return false;
        break;
      case SimpleSelector::Kind::id: {
        const char* id = attribute_value(element, "id");
        if (id == nullptr || id != simple.name) return false;
        break;
      }
      case SimpleSelector::Kind::class_name: {
        const char* classes = attribute_value(element, "class");
        if (classes == nullptr || !has_class(classes, simple.name)) return false;
        break;
      }
    }
  }
  return true;
}

// The html element: the document's one element child, which the parser always makes.
const GumboNode* root_element(const HtmlDocument& document) {
  // Comments outside the html element are children of the document too, hence the search by node
  // type.
  const GumboVector& children = document.document_node()->v.document.children;
  for (unsigned i = 0; i < children.length; ++i) {
    const GumboNode& node = child(children, i);
    if (node.type == GUMBO_NODE_ELEMENT) return &node;
  }
  return nullptr;
}

}  // namespace

// For "div div" on three nested divs, the outermost raises `matched` to 1, and the two inside it
// are then both found.
std::vector<HtmlElement> select(const HtmlDocument& document, std::string_view selector) {
  const std::vector<Compound> compounds = parse_selector(selector);
  const std::size_t last = compounds.size() - 1;
  std::vector<HtmlElement> found;
  std::string scratch;
  // `matched`: how many leading compounds the ancestors match, taken greedily from the top,
  // which finds the chain whenever there is one, as every combinator is the descendant one.
  struct Level {
    const GumboVector* children;
    unsigned next_child;
    std::size_t matched;
  };
  std::vector<Level> levels{{&document.document_node()->v.document.children, 0, 0}};
  while (!levels.empty()) {
    // This reference points into `levels`, and the push_back below may move its elements, so
    // `level` must not be used after it.
    Level& level = levels.back();
    if (level.next_child == level.children->length) {
      levels.pop_back();
      continue;
    }
    const GumboNode& node = child(*level.children, level.next_child++);
    if (!is_element(node)) continue;
    const GumboElement& element = node.v.element;
    const std::size_t matched = level.matched;
    // The ancestors have matched everything before the last compound, so this element alone
    // decides. It is recorded before its children are visited, which gives document order.
    if (matched == last && matches(element, compounds[last], scratch)) found.push_back(&node);
    // A template can be found itself, but its contents are not searched.
    if (node.type == GUMBO_NODE_TEMPLATE || element.children.length == 0) continue;
    // Stops at `last`, so `matched` never runs past the final compound and descendants of a found
    // element can be found as well.
    const bool advances = matched < last && matches(element, compounds[matched], scratch);
    levels.push_back({&element.children, 0, advances ? matched + 1 : matched});
  }
  return found;
}

std::vector<HtmlElement> head_elements(const HtmlDocument& document, std::string_view type) {
  std::vector<HtmlElement> found;
  const GumboNode* html = root_element(document);
  if (html == nullptr) return found;
  const GumboVector& sections = html->v.element.children;
  for (unsigned i = 0; i < sections.length; ++i) {
    const GumboNode& head = child(sections, i);
    // Only direct children of the head are looked at below; an element nested deeper, as in a
    // noscript, is not listed.
    if (head.type != GUMBO_NODE_ELEMENT || head.v.element.tag != GUMBO_TAG_HEAD) continue;
    const GumboVector& children = head.v.element.children;
    for (unsigned j = 0; j < children.length; ++j) {
      const GumboNode& node = child(children, j);
      if (node.type == GUMBO_NODE_ELEMENT && node.v.element.tag_namespace == GUMBO_NAMESPACE_HTML &&
          equals_ignoring_ascii_case(gumbo_normalized_tagname(node.v.element.tag), type)) {
        found.push_back(&node);
      }
    }
  }
  return found;
}

}  // namespace quorvel
