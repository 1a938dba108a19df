// International Standard Book Numbers typed or scanned where a book page's address is taken:
// the check of their form and check digit, and the catalogue's address for one.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// Where ISBN addresses point unless the user names another site (a mirror, a local copy).
inline constexpr std::string_view default_catalogue_site = "https://book.quorvel.example";

/// What a text makes of an ISBN.
struct IsbnCheck {
  enum class Verdict {
    not_an_isbn,  // no attempt at one: letters, a scheme, no digit at all
    valid,
    invalid,  // meant as one (only digits, X, blanks and hyphens), but wrong: see `problem`
  };
  Verdict verdict = Verdict::not_an_isbn;
  std::string isbn13;   // valid: its 13 digits, an ISBN-10 turned into the ISBN-13 of the same book
  std::string problem;  // invalid: why, in words for the user (a wrong check digit says so)
};

/// Checks `given` (blanks around it are ignored) as an ISBN: 10 digits, the last of which may
/// be X, or 13 digits starting with 978 or 979, with blanks or hyphens anywhere between them
/// and an optional "ISBN", "ISBN-10" or "ISBN-13" with or without a colon in front; the last
/// digit must be the check digit of the others.
IsbnCheck check_isbn(std::string_view given);

/// The catalogue's address for the book with `isbn13` (13 digits): `site` + "/isbn/" + isbn13 +
/// "/", whatever slashes `site` ends with. The site answers it with a redirect to the book's page.
std::string isbn_address(std::string_view site, std::string_view isbn13);

}  // namespace quorvel
