// The book record: what one book page says about its book, keyed by the site's own field labels.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

using NameList = std::vector<std::string>;

/// Twelve entries: ten texts and two lists of names. An entry the page does not give is empty.
struct book_info_dict {
  std::string title;           // "书名"
  NameList authors;            // "作者"
  std::string abstract;        // "摘要"
  std::string publisher;       // "出版社"
  std::string subtitle;        // "副标题"
  std::string original_title;  // "原作名"
  NameList translators;        // "译者"
  std::string date;            // "出版年"
  std::string pages;           // "页数"
  std::string series;          // "丛书"
  std::string isbn;            // "ISBN"
  std::string tags;            // "标签"

  /// The labels, in the record's order.
  static constexpr std::array<std::string_view, 12> keys = {
      "书名", "作者", "摘要", "出版社", "副标题", "原作名",
      "译者", "出版年", "页数", "丛书", "ISBN", "标签"};

  /// The text entry whose label is exactly `label`; nullptr for the two lists and for any
  /// text that is not a label.
  std::string* text_entry(std::string_view label);

  bool operator==(const book_info_dict&) const = default;
};

}  // namespace quorvel
