// A book record with every field the RIS form writes, for the RIS form's tests.
#pragma once

#include "book/book_record.h"

namespace quorvel::testing {

inline BookRecord full_record() {
  BookRecord record;
  record.title = "三体";
  record.authors = {"刘慈欣", "Ken Liu"};
  record.abstract = "第一段。\n第二段。";
  record.publisher = "重庆出版社";
  record.subtitle = "地球往事";
  record.original_title = "The Three-Body Problem";
  record.translators = {"张三"};
  record.date = "2008-1";
  record.pages = "302";
  record.series = "中国科幻基石丛书";
  record.isbn = "9787536692930";
  record.tags = {"科幻", "小说, 长篇"};
  return record;
}

}  // namespace quorvel::testing
