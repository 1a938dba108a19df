/*
 * These tests pin down how dates, names and citation keys are taken apart and put together for the
 * reference formats. The date and name tests run a table of inputs through one function and print
 * the input when a row fails. The key tests check the form of a key, that it repeats for equal
 * records, and that suffixes tell equal keys apart.
 */
#include "formats/book_parts.h"

#include <gtest/gtest.h>

#include <set>

namespace quorvel {
namespace {

TEST(BookParts, DatesAreReadAsYearMonthAndDay) {
  static const struct {
    // A month or day out of range is dropped and the rest kept: "2011-13" gives "2011", and
    // "2011/12/40" gives "2011-12".
    std::string_view date;
    std::optional<std::string> iso;
  } cases[] = {
      {"2008-1", "2008-01"},        {"1994年10月", "1994-10"},
      {"2003-5-1", "2003-05-01"},   {"2011", "2011"},
      {"2011-13", "2011"},          {"2011/12/40", "2011-12"},
      {"二〇〇八年", std::nullopt}, {"", std::nullopt},
      {"94-10", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::optional<BookDate> date = book_date(c.date);
    // Checked first and fatally, so that inside the branch below both optionals hold a value and
    // can be dereferenced.
    ASSERT_EQ(date.has_value(), c.iso.has_value()) << c.date;
    if (date) {
      EXPECT_EQ(iso_date(*date), *c.iso) << c.date;
    }
  }
}

TEST(BookParts, NamesSplitAsRisWritesThemAndCjkNamesStayWhole) {
  static const struct {
    std::string_view name;
    NameParts parts;
  } cases[] = {
      {"王小波", {"王小波", "", "", ""}},
      {"J.K. 罗琳", {"J.K. 罗琳", "", "", ""}},
      {"Madonna", {"Madonna", "", "", ""}},
      {"Ken Liu", {"", "Liu", "Ken", ""}},
      {"Wang Xiaobo", {"", "Wang", "Xiaobo", ""}},
      {"Ludwig van Beethoven", {"", "van Beethoven", "Ludwig", ""}},
      {"Martin Luther King Jr.", {"", "King", "Martin Luther", "Jr."}},
      {"Orwell, George", {"", "Orwell", "George", ""}},
  };
  for (const auto& c : cases) {
    const NameParts parts = name_parts(c.name);
    EXPECT_EQ(parts.literal, c.parts.literal) << c.name;
    EXPECT_EQ(parts.family, c.parts.family) << c.name;
    EXPECT_EQ(parts.given, c.parts.given) << c.name;
    EXPECT_EQ(parts.suffix, c.parts.suffix) << c.name;
  }
}

TEST(BookParts, CitationKeyIsAsciiAndTheSameForTheSameBook) {
  BookRecord with_isbn;
  with_isbn.title = "三体";
  with_isbn.isbn = "978-7-5366-9293-0";
  EXPECT_EQ(citation_key(with_isbn), "isbn9787536692930");
  BookRecord without;
  without.title = "三体";
  const std::string key = citation_key(without);
  EXPECT_EQ(key, citation_key(without));
  // The letter "q" and 16 hex digits of the title's hash.
  EXPECT_EQ(key.size(), 17u);
  for (const char c : key) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << key;
  without.title = "三体II";
  EXPECT_NE(citation_key(without), key);
}

TEST(BookParts, SuffixedKeysNeverRepeat) {
  std::set<std::string> keys;
  // 60 tries go well past "z", the 26th, where the suffix grows by a letter.
  for (int tries = 1; tries <= 60; ++tries) keys.insert(suffixed_key("k", tries));
  EXPECT_EQ(keys.size(), 60u);
  EXPECT_EQ(suffixed_key("k", 1), "ka");
  EXPECT_EQ(suffixed_key("k", 27), "kza");
}

}  // namespace
}  // namespace quorvel
