#include "book/book_record.h"

#include <utility>

namespace quorvel {

namespace {

// Ten of the twelve labels name a text; the two lists of names are never looked up by label.
constexpr std::pair<std::string_view, std::string book_info_dict::*> text_entries[] = {
    {"书名", &book_info_dict::title},
    {"摘要", &book_info_dict::abstract},
    {"出版社", &book_info_dict::publisher},
    {"副标题", &book_info_dict::subtitle},
    {"原作名", &book_info_dict::original_title},
    {"出版年", &book_info_dict::date},
    {"页数", &book_info_dict::pages},
    {"丛书", &book_info_dict::series},
    {"ISBN", &book_info_dict::isbn},
    {"标签", &book_info_dict::tags},
};

}  // namespace

std::string* book_info_dict::text_entry(std::string_view label) {
  for (const auto& [key, member] : text_entries) {
    if (key == label) return &(this->*member);
  }
  return nullptr;
}

}  // namespace quorvel
