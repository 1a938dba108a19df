// The parts of a book's entries that reference formats with fields of their own keep apart:
// a name's family, given name and suffix, a date's year, month and day, and a citation key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "book/book_record.h"

namespace quorvel {

/// A person's name in its parts. A name written in Chinese, Japanese or Korean characters, or
/// of one word, is one literal part; any other is split as ris_name splits it.
struct NameParts {
  std::string literal;  // the whole name, kept as one; empty when split
  std::string family;
  std::string given;
  std::string suffix;  // "Jr."
};
NameParts name_parts(std::string_view name);

/// A date as the page writes it ("2008-1", "1994年10月", "2003-5-1"), read as a year with
/// perhaps its month and day; nothing when it holds no year of four digits.
struct BookDate {
  int year = 0;
  int month = 0;  // 1 to 12; 0: not given
  int day = 0;    // 1 to 31, only with a month; 0: not given
};
std::optional<BookDate> book_date(std::string_view date);

/// The date in ISO 8601's form: "2008", "2008-01", "2003-05-01".
std::string iso_date(const BookDate& date);

/// A citation key that is ASCII and the same for the same book at every capture: "isbn" and the
/// ISBN's digits, or for a book without one "q" and a hash of its title (hex digits).
std::string citation_key(const BookRecord& record);

/// The key that follows `key` among the keys a file tells the same key of different books
/// apart by: `base` + "a", "b", ..., "z", "za", ... (`tries` counting from 1).
std::string suffixed_key(std::string_view base, int tries);

}  // namespace quorvel
