// Which characters belong to the Chinese, Japanese and Korean scripts, and text put on one line
// the way those scripts join lines: without a blank between two of their characters.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// Han, kana, CJK punctuation and full-width forms: U+2E80-U+9FFF, U+F900-U+FAFF,
/// U+FE30-U+FE4F, U+FF00-U+FFEF and U+20000-U+3FFFF.
constexpr bool is_cjk(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

/// Hiragana and katakana, U+3040-U+30FF: only Japanese writes them.
constexpr bool is_kana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }

/// Han characters (ideographs, their radicals and compatibility forms), which Chinese and
/// Japanese share.
constexpr bool is_han(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || c == 0x3005 || c == 0x3007 ||
         (c >= 0x3021 && c <= 0x3029) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

/// Whether UTF-8 `text` holds a character for which `test` is true.
bool holds_character(std::string_view text, bool (*test)(char32_t));

/// Whether UTF-8 `text` begins, or ends, with a CJK character.
bool begins_with_cjk(std::string_view text);
bool ends_with_cjk(std::string_view text);

/// UTF-8 `text` as one line. It is cut into lines at every line break (LF, CR, CR LF, U+0085,
/// U+2028, U+2029); inside a line each run of white space (blanks, tabs, form feeds, U+00A0) is
/// one blank; each line loses blanks and ideographic spaces (U+3000) at both ends and empty
/// lines go. The lines are then joined in order with nothing between them where one ends and the
/// next begins with a CJK character, and with one blank everywhere else:
/// "第一段。" and "第二段。" give "第一段。第二段。", "First." and "Second." give "First. Second.".
std::string one_line(std::string_view text);

}  // namespace quorvel
