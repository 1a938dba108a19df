/*
 * Checks that book_fields matches the record's members and that text_entry finds texts only by
 * exact label.
 */
#include "book/book_record.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(BookFields, NameEveryEntryOnceUnderItsLabel) {
  BookRecord filled;
  for (const BookField& field : book_fields) {
    // Exactly one pointer may be set; both null or both set makes the two comparisons equal.
    ASSERT_NE(field.text == nullptr, field.list == nullptr) << field.label;
    if (field.text != nullptr) filled.*field.text = std::string(field.label);
    if (field.list != nullptr) (filled.*field.list).emplace_back(field.label);
  }
  // Written in member order, so a swapped, repeated or missing table row shows as a difference.
  const BookRecord expected{"书名",   {"作者"}, "摘要", "出版社", "副标题", "原作名",
                            {"译者"}, "出版年", "页数", "丛书",   "ISBN",   {"标签"}};
  EXPECT_EQ(filled, expected);
}

TEST(BookFields, FindTextEntriesByTheirExactLabel) {
  BookRecord record;
  ASSERT_NE(record.text_entry("出版社"), nullptr);
  *record.text_entry("出版社") = "新星出版社";
  EXPECT_EQ(record.publisher, "新星出版社");
  EXPECT_EQ(record.text_entry("作者"), nullptr);  // a list of names, never set by label
  EXPECT_EQ(record.text_entry("出版社 "), nullptr);
  EXPECT_EQ(record.text_entry(""), nullptr);
}

}  // namespace
}  // namespace quorvel
