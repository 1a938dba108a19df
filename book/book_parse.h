// Extracts the book record from the text of one book page of the catalogue site.
#pragma once

#include <string>
#include <string_view>

#include "book/book_record.h"
#include "html/parse_error.h"

namespace quorvel {

/// What a page gives a capture: its record, whether it is a book page at all, and its address.
struct ParsedPage {
  BookRecord record;
  bool info_found =
      false;  // an element matched "#info"; without one the page is rarely a book page
  std::string page_address;  // the address the page gives itself: og:url, else its canonical link
};

/// The record of `page`, every entry set, with what else the page says. Throws ParseError.
ParsedPage book_parse(std::string_view page);

}  // namespace quorvel
