#include "html/gumbo_tree.h"

#include <cstddef>

#include "text/ascii.h"
#include "text/utf8.h"

namespace quorvel::gumbo_tree {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// The tag name in the source text of a start tag ("<Name attr=...>"). Written here rather than
// taken from gumbo_tag_from_original_text, which asserts instead of checking its input.
std::string_view source_tag_name(const GumboStringPiece& start_tag) {
  const std::string_view text(start_tag.data == nullptr ? "" : start_tag.data, start_tag.length);
  if (text.size() < 2 || text[0] != '<') return {};
  std::size_t end = 1;
  while (end < text.size() && !is_ascii_blank(text[end]) && text[end] != '/' && text[end] != '>') {
    ++end;
  }
  return text.substr(1, end - 1);
}

// The name as the parser read it from the source: ASCII letters in lower case and a NUL as
// U+FFFD. Bytes that are not UTF-8 are dropped, as the fetch drops them, so that the markup
// text stays valid UTF-8.
void append_read_name(std::string& out, std::string_view source) {
  for (const char c : utf8_clean(source)) {
    if (c == '\0') {
      out += replacement_character;
    } else {
      out += ascii_lower(c);
    }
  }
}

}  // namespace

std::string_view element_name(const GumboElement& element, std::string& scratch) {
  std::string_view name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else {
    // Only tags that appear in the source are unknown to gumbo, so the source holds the name.
    scratch.clear();
    append_read_name(scratch, source_tag_name(element.original_tag));
    name = scratch;
  }
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    const GumboStringPiece piece{name.data(), name.size()};
    if (const char* svg_name = gumbo_normalize_svg_tagname(&piece)) name = svg_name;
  }
  return name;
}

}  // namespace quorvel::gumbo_tree
