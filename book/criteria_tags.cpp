#include "book/criteria_tags.h"

#include <string>

#include "text/ascii.h"
#include "text/cjk.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

bool is_identifier_char(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == '$';
}

int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the `count` hex digits at `pos`, or -1 when they are not all there.
long hex_number(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Where the text of the first criteria string in `script` starts, and where its closing quote
// stands; npos when there is none.
struct Quoted {
  std::size_t start = std::string_view::npos;
  std::size_t end = std::string_view::npos;
};

Quoted find_criteria(std::string_view script) {
  constexpr std::string_view name = "criteria";
  for (std::size_t at = script.find(name); at != std::string_view::npos;
       at = script.find(name, at + 1)) {
    if (at > 0 && is_identifier_char(script[at - 1])) continue;
    std::size_t pos = at + name.size();
    while (pos < script.size() && (script[pos] == ' ' || script[pos] == '\t')) ++pos;
    if (pos >= script.size() || script[pos] != '=') continue;
    ++pos;
    while (pos < script.size() && (script[pos] == ' ' || script[pos] == '\t')) ++pos;
    if (pos >= script.size() || script[pos] != '\'') continue;
    // The string ends at the first quote no backslash escapes; a line feed first means it is
    // no string literal at all.
    for (std::size_t end = pos + 1; end < script.size(); ++end) {
      if (script[end] == '\\') {
        ++end;
      } else if (script[end] == '\'') {
        return {pos + 1, end};
      } else if (script[end] == '\n' || script[end] == '\r') {
        break;
      }
    }
  }
  return {};
}

// Decodes the escape whose backslash stands at `pos` onto `out`; returns the position after it.
std::size_t decode_escape(std::string_view text, std::size_t pos, std::string& out) {
  const std::size_t at = pos + 1;
  if (at >= text.size()) return at;
  switch (text[at]) {
    case 'n':
      out += '\n';
      return at + 1;
    case 't':
      out += '\t';
      return at + 1;
    case 'r':
      out += '\r';
      return at + 1;
    case 'b':
      out += '\b';
      return at + 1;
    case 'f':
      out += '\f';
      return at + 1;
    case 'v':
      out += '\v';
      return at + 1;
    case '0':
      if (at + 1 < text.size() && is_ascii_digit(text[at + 1])) break;
      out += '\0';
      return at + 1;
    case 'x':
      if (const long value = hex_number(text, at + 1, 2); value >= 0) {
        utf8_append(out, static_cast<char32_t>(value));
        return at + 3;
      }
      break;
    case 'u': {
      if (at + 1 < text.size() && text[at + 1] == '{') {
        const std::size_t close = text.find('}', at + 2);
        if (close != std::string_view::npos && close > at + 2 && close - at - 2 <= 6) {
          if (const long value = hex_number(text, at + 2, close - at - 2); value >= 0) {
            utf8_append(out, static_cast<char32_t>(value));
            return close + 1;
          }
        }
        break;
      }
      long value = hex_number(text, at + 1, 4);
      if (value < 0) break;
      std::size_t next = at + 5;
      // A character past U+FFFF comes as two escapes, a high and a low surrogate.
      if (value >= 0xD800 && value <= 0xDBFF && text.substr(next, 2) == "\\u") {
        if (const long low = hex_number(text, next + 2, 4); low >= 0xDC00 && low <= 0xDFFF) {
          value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
          next += 6;
        }
      }
      utf8_append(out, static_cast<char32_t>(value));
      return next;
    }
    case '\n':
      return at + 1;  // a line continuation: nothing
    case '\r':
      return text.substr(at + 1, 1) == "\n" ? at + 2 : at + 1;
    default:
      break;
  }
  // Any other escaped character (\', \", \\, \|, ...) stands for itself.
  const std::size_t next = utf8_next(text, at);
  out.append(text.substr(at, next - at));
  return next;
}

}  // namespace

std::optional<std::vector<std::string>> criteria_tags(std::string_view script) {
  const Quoted quoted = find_criteria(script);
  if (quoted.start == std::string_view::npos) return std::nullopt;
  const std::string_view text = script.substr(quoted.start, quoted.end - quoted.start);

  std::vector<std::string> tags;
  std::string piece;
  const auto end_piece = [&] {
    // Control characters an escape may give (\0, \x01) are nothing a reader could see.
    std::erase_if(piece, [](char c) {
      return (static_cast<unsigned char>(c) < 0x20 && !is_ascii_blank(c) && c != '\v') || c == 0x7F;
    });
    if (piece.starts_with("7:")) {
      std::string tag = one_line(std::string_view(piece).substr(2));
      if (!tag.empty()) tags.push_back(std::move(tag));
    }
    piece.clear();
  };
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == '\\') {
      pos = decode_escape(text, pos, piece);
    } else if (text[pos] == '|') {
      end_piece();
      ++pos;
    } else {
      piece += text[pos++];
    }
  }
  end_piece();
  return tags;
}

}  // namespace quorvel
