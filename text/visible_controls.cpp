/*
 * Walks the text once from left to right and builds a copy in which unprintable or misleading
 * characters are spelled out. ASCII is settled byte by byte; at a higher byte,
 * utf8_well_formed_length decides whether a whole character is decoded and tested or a single byte
 * is escaped.
 */
#include "text/visible_controls.h"

#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr char hex_digits[] = "0123456789abcdef";

// The byte is unsigned so that both halves index within the sixteen digits: 0x1B gives 1 and b.
void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0xF];
}

// Writes exactly four digits, highest first, so the code point must not exceed 0xFFFF.
void append_code_point_escape(std::string& out, char32_t code_point) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(code_point >> shift) & 0xF];
}

// The code point of the well-formed character `character` (two or three bytes).
char32_t decode(std::string_view character) {
  const auto byte = [&](std::size_t i) {
    // Going through unsigned char keeps a byte above 0x7F from being sign-extended where char is
    // signed.
    return static_cast<char32_t>(static_cast<unsigned char>(character[i]));
  };
  if (character.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  // For E2 80 AE: 0x2000, 0 and 0x2E combine to 0x202E.
  return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
}

}  // namespace

bool is_hidden_format_character(char32_t code_point) {
  return (code_point >= 0x202A && code_point <= 0x202E) ||
         (code_point >= 0x2066 && code_point <= 0x2069) || code_point == 0x200E ||
         code_point == 0x200F || code_point == 0x061C ||
         (code_point >= 0x200B && code_point <= 0x200D) || code_point == 0x2060 ||
         code_point == 0xFEFF;
}

std::string visible_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        append_byte_escape(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++pos;
      continue;
    }
    const std::size_t length = utf8_well_formed_length(text.substr(pos));
    if (length == 0) {
      append_byte_escape(out, byte);
      // Only one byte is passed, so the next may still start a character: E4 C3 A9 becomes \xe4
      // followed by the intact C3 A9.
      ++pos;
      continue;
    }
    const std::size_t end = pos + length;
    const std::string_view character = text.substr(pos, length);
    // Four-byte characters start at U+10000, above every code point escaped here, so they skip
    // decode, which handles only two or three bytes.
    if (character.size() <= 3) {
      const char32_t code_point = decode(character);
      if ((code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x2028 ||
          code_point == 0x2029 || is_hidden_format_character(code_point)) {
        append_code_point_escape(out, code_point);
        pos = end;
        continue;
      }
    }
    out += character;
    pos = end;
  }
  return out;
}

}  // namespace quorvel
