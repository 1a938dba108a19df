/*
 * Builds the whole list in one string: list_text writes the brackets and separators, and
 * append_quoted adds each name to that same string byte by byte.
 */
#include "book/list_text.h"

namespace quorvel {

namespace {

void append_hex_escape(std::string& out, unsigned char code) {
  constexpr char digits[] = "0123456789abcdef";
  out += "\\x";
  // The high four bits go first, so 0x1f gives "1f" and 0x05 keeps its zero.
  out += digits[code >> 4];
  out += digits[code & 0xf];
}

void append_quoted(std::string& out, std::string_view name) {
  const bool has_single = name.find('\'') != std::string_view::npos;
  const bool has_double = name.find('"') != std::string_view::npos;
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the c < 0x20 test
    // below.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '\\' || c == static_cast<unsigned char>(quote)) {
      out += '\\';
      out += name[i];
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      append_hex_escape(out, c);
    } else if (c == 0xc2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9f) {
      // U+0080 to U+009F, the second block of control characters, in UTF-8.
      append_hex_escape(out, static_cast<unsigned char>(name[++i]));
    } else {
      // Multi-byte characters pass through here a byte at a time; 0xc2 0xa0 does too, its second
      // byte being above 0x9f.
      out += name[i];
    }
  }
  out += quote;
}

}  // namespace

std::string list_text(const std::vector<std::string_view>& names) {
  std::string text = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    append_quoted(text, names[i]);
  }
  text += ']';
  return text;
}

}  // namespace quorvel
