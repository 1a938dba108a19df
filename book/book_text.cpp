/*
 * Works out the combined title, the language code and a text's leading characters without changing
 * the record.
 */
#include "book/book_text.h"

#include "text/cjk.h"
#include "text/utf8.h"

namespace quorvel {

// The year is the first four characters, not bytes: a date written in Chinese keeps whole
// characters.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  // Stops at the end of the text, so a shorter text comes back whole.
  for (std::size_t seen = 0; pos < text.size() && seen < count; ++seen) pos = utf8_next(text, pos);
  return text.substr(0, pos);
}

std::string full_title(const BookRecord& record) {
  std::string title = one_line(record.title);
  std::string subtitle = one_line(record.subtitle);
  if (subtitle.empty()) return title;
  if (title.empty()) return subtitle;
  // One CJK side is enough for the full-width colon, which takes no space after it.
  title += ends_with_cjk(title) || begins_with_cjk(subtitle) ? "\uFF1A" : ": ";
  return title + subtitle;
}

std::string_view language_code(const BookRecord& record) {
  const auto any_holds = [&](bool (*test)(char32_t)) {
    return holds_character(record.title, test) || holds_character(record.subtitle, test) ||
           holds_character(record.publisher, test);
  };
  // Kana goes first: Japanese mixes it with Han, so the Han test alone would answer "zh".
  if (any_holds(is_kana)) return "ja";
  if (any_holds(is_han)) return "zh";
  return {};
}

}  // namespace quorvel
