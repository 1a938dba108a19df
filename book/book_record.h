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
struct BookRecord {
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

  bool operator==(const BookRecord&) const = default;
};

/// An entry of the record and the site's label for it: a text, or a list.
struct BookField {
  std::string_view label;
  std::string BookRecord::*text = nullptr;
  std::vector<std::string> BookRecord::*list = nullptr;
};

/// Every entry, in the record's order.
inline constexpr std::array<BookField, 12> book_fields = {{
    {"书名", &BookRecord::title},
    {"作者", nullptr, &BookRecord::authors},
    {"摘要", &BookRecord::abstract},
    {"出版社", &BookRecord::publisher},
    {"副标题", &BookRecord::subtitle},
    {"原作名", &BookRecord::original_title},
    {"译者", nullptr, &BookRecord::translators},
    {"出版年", &BookRecord::date},
    {"页数", &BookRecord::pages},
    {"丛书", &BookRecord::series},
    {"ISBN", &BookRecord::isbn},
    {"标签", nullptr, &BookRecord::tags},
}};

}  // namespace quorvel
