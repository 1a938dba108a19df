/*
 * Builds, cuts, replaces and prints text for tests, each function making one pass from left to
 * right over its input.
 */
#include "tests/support/test_text.h"

namespace quorvel::testing {

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) text.append(piece);
  return text;
}

std::vector<std::string_view> cut_at(std::string_view text, std::string_view marker) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The search resumes behind the marker, so an empty marker would loop for ever. "a,,b" cut at
  // "," gives "a", "" and "b".
  for (std::size_t hit; (hit = text.find(marker, start)) != std::string_view::npos;
       start = hit + marker.size()) {
    parts.push_back(text.substr(start, hit - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  // Inserted text is not searched again: "aaa" with "aa" replaced by "b" gives "ba".
  for (std::size_t hit; (hit = text.find(from, start)) != std::string_view::npos;
       start = hit + from.size()) {
    result.append(text, start, hit - start);
    result.append(to);
  }
  result.append(text.substr(start));
  return result;
}

std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // Where char is signed, 0xE4 would be negative and index before `digits`; unsigned, it gives
    // 14 and 4, hence "E4".
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

}  // namespace quorvel::testing
