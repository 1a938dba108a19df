#include "book/person_name.h"

#include <array>
#include <utility>

namespace quorvel {

namespace {

// The brackets that the catalogue, and the publishers it copies, put around a nationality or
// a dynasty.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> mark_brackets = {{
    {"[", "]"},
    {"〔", "〕"},
    {"【", "】"},
    {"(", ")"},
    {"（", "）"},
}};

// What a person did for the book, as the catalogue writes it after the name.
constexpr std::string_view role_words[] = {
    "著",   "编",   "编著", "主编", "副主编", "编写", "编选", "选编", "编译", "编绘",
    "绘",   "绘图", "插图", "译",   "翻译",   "合译", "译注", "注",   "校注", "撰",
    "撰文", "文",   "图",   "原著", "改编",   "整理", "口述", "摄影", "等",
};

// A blank or a "/" ends the word before a role word; "沈从文" is a name, "沈从文 文" a name and a
// role.
bool is_blank_at_end(std::string_view text) {
  return !text.empty() && (text.back() == ' ' || text.back() == '/');
}

std::string_view trim_word_gaps(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (is_blank_at_end(text)) text.remove_suffix(1);
  return text;
}

std::string_view without_mark(std::string_view name) {
  for (const auto& [open, close] : mark_brackets) {
    if (!name.starts_with(open)) continue;
    const std::size_t end = name.find(close, open.size());
    if (end == std::string_view::npos || end == open.size()) return name;
    return trim_word_gaps(name.substr(end + close.size()));
  }
  return name;
}

// Strips one role word standing as a word of its own at the end; false when there is none.
bool strip_role_word(std::string_view& name) {
  for (const std::string_view word : role_words) {
    if (!name.ends_with(word)) continue;
    const std::string_view before = name.substr(0, name.size() - word.size());
    if (!is_blank_at_end(before)) continue;
    name = trim_word_gaps(before);
    return true;
  }
  return false;
}

}  // namespace

std::string person_name(std::string_view name) {
  std::string_view rest = without_mark(name);
  while (strip_role_word(rest)) {
  }
  return rest.empty() ? std::string(name) : std::string(rest);
}

}  // namespace quorvel
