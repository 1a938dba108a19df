// Extracts the book record from the text of one book page of the catalogue site.
#pragma once

#include <string>

#include "book/book_record.h"
#include "book/parse_error.h"
#include "fetch/page_fetch.h"

namespace quorvel {

struct ParsedPage {
  book_info_dict record;
  bool info_found =
      false;  // an element matched "#info"; without one the page is rarely a book page
  std::string page_address;  // the address the page gives itself: og:url, else its canonical link
};

/// The record of `page`, every entry set. Throws ParseError.
ParsedPage book_parse_page(const PageResult& page);

/// book_parse_page(page).record.
book_info_dict book_parse(const PageResult& page);

}  // namespace quorvel
