// The book record: what one book page says about its book, keyed by the site's own field labels.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

using NameList = std::vector<std::string>;

/// Twelve entries: nine texts and three lists (the authors, the translators, the tags). An entry
/// the page does not give is empty.
/// Each entry's label on the page is in book_fields.
struct book_info_dict {
  std::string title;
  NameList authors;
  std::string abstract;
  std::string publisher;
  std::string subtitle;
  std::string original_title;
  NameList translators;
  std::string date;
  std::string pages;
  std::string series;
  std::string isbn;
  std::vector<std::string> tags;  // in the page's order

  /// The text entry whose label is exactly `label`; nullptr for the three lists and for any
  /// text that is not a label.
  std::string* text_entry(std::string_view label);

  bool operator==(const book_info_dict&) const = default;
};

/// An entry of the record and the site's label for it: a text, or a list.
struct BookField {
  std::string_view label;
  std::string book_info_dict::*text = nullptr;
  std::vector<std::string> book_info_dict::*list = nullptr;
};

/// Every entry, in the record's order.
inline constexpr std::array<BookField, 12> book_fields = {{
    {"书名", &book_info_dict::title},
    {"作者", nullptr, &book_info_dict::authors},
    {"摘要", &book_info_dict::abstract},
    {"出版社", &book_info_dict::publisher},
    {"副标题", &book_info_dict::subtitle},
    {"原作名", &book_info_dict::original_title},
    {"译者", nullptr, &book_info_dict::translators},
    {"出版年", &book_info_dict::date},
    {"页数", &book_info_dict::pages},
    {"丛书", &book_info_dict::series},
    {"ISBN", &book_info_dict::isbn},
    {"标签", nullptr, &book_info_dict::tags},
}};

}  // namespace quorvel
