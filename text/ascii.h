// ASCII-only character tests and case folding, for markup names, address schemes and input lines:
// places where the rules are ASCII's whatever the text around them holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

/// Whether `c` is a blank as markup counts them: space, tab, line feed, carriage return, form feed.
constexpr bool is_ascii_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

constexpr bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

/// `c` with A-Z turned into a-z; every other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// `text` with A-Z turned into a-z.
inline std::string ascii_lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = ascii_lower(c);
  return lower;
}

/// Whether `text` begins with `prefix` when A-Z count as a-z.
constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  }
  return true;
}

/// Whether `a` and `b` are equal when A-Z count as a-z.
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_ascii_case(a, b);
}

/// `text` without the blanks (is_ascii_blank) at its ends.
constexpr std::string_view trim_blanks(std::string_view text) {
  std::size_t first = 0;
  std::size_t end = text.size();
  while (first < end && is_ascii_blank(text[first])) ++first;
  while (end > first && is_ascii_blank(text[end - 1])) --end;
  return text.substr(first, end - first);
}

}  // namespace quorvel
