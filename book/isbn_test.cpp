#include "book/isbn.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

using Verdict = IsbnCheck::Verdict;

TEST(Isbn, ValidNumbersBecomeTheirIsbn13AndWrongOnesSayWhy) {
  static const struct {
    const char* typed;
    Verdict verdict;
    const char* isbn13_or_problem;
  } cases[] = {
      // ISBN-13, as a scanner types it and as pages and covers print it.
      {"9787536692930", Verdict::valid, "9787536692930"},
      {"978-7-5366-9293-0", Verdict::valid, "9787536692930"},
      {"  978 7 5366 9293 0 \n", Verdict::valid, "9787536692930"},
      {"ISBN: 9787208112025", Verdict::valid, "9787208112025"},
      {"isbn-13 978-7-208-11202-5", Verdict::valid, "9787208112025"},
      {"9791032305690", Verdict::valid, "9791032305690"},
      // ISBN-10, check digit X included, turned into the ISBN-13 of the same book.
      {"7536692935", Verdict::valid, "9787536692930"},
      {"7-5366-9293-5", Verdict::valid, "9787536692930"},
      {"0-8044-2957-X", Verdict::valid, "9780804429573"},
      {"080442957x", Verdict::valid, "9780804429573"},
      {"ISBN-10: 0-306-40615-2", Verdict::valid, "9780306406157"},
      // As Chinese pages and input methods write them: a full-width colon, full-width digits and
      // letters, Unicode hyphens and dashes, no-break and ideographic spaces.
      {"ISBN：9787536692930", Verdict::valid, "9787536692930"},
      {"ＩＳＢＮ：９７８７５３６６９２９３０", Verdict::valid, "9787536692930"},
      {"978\u20107\u20115366\u20139293\u20140", Verdict::valid, "9787536692930"},
      {"978\u22127\uFF0D5366\uFE639293\u20150", Verdict::valid, "9787536692930"},
      {"ISBN\u00A0978\u00A07\u30005366\u202F9293\u20090", Verdict::valid, "9787536692930"},
      {"０-８０４４-２９５７-Ｘ", Verdict::valid, "9780804429573"},
      {"\u3000ISBN：7-5366-9293-5\u3000", Verdict::valid, "9787536692930"},
      // One digit wrong, or two swapped: the check digit tells.
      {"9787536692931", Verdict::invalid, "check digit"},
      {"978-7-5366-9239-0", Verdict::invalid, "check digit"},
      {"7536692936", Verdict::invalid, "check digit"},
      {"0-8044-2957-0", Verdict::invalid, "check digit"},
      {"0306406153", Verdict::invalid, "check digit"},
      {"X306406152", Verdict::invalid, "an X may only be its last character"},
      {"978030640615X", Verdict::invalid, "an X may only end a 10-digit ISBN"},
      {"9771234567003", Verdict::invalid, "starts with 978 or 979"},
      // Quoted as given, in its full-width forms.
      {"ISBN：９７８７５３６６９２９３１", Verdict::invalid,
       "\"ISBN：９７８７５３６６９２９３１\""},
      {"978753669293", Verdict::invalid, "it has 12 digits, and an ISBN has 10 or 13"},
      {"7", Verdict::invalid, "it has 1 digit, and an ISBN has 10 or 13"},
      // Anything else is left to be read as an address.
      {"https://book.quorvel.example/subject/1/", Verdict::not_an_isbn, ""},
      {"978-7-5366-9293-0a", Verdict::not_an_isbn, ""},
      {"978·7·5366·9293·0", Verdict::not_an_isbn, ""},  // a middle dot is no hyphen
      {"X", Verdict::not_an_isbn, ""},
      {" - ", Verdict::not_an_isbn, ""},
      {"", Verdict::not_an_isbn, ""},
  };
  for (const auto& c : cases) {
    const IsbnCheck check = check_isbn(c.typed);
    EXPECT_EQ(check.verdict, c.verdict) << c.typed;
    if (c.verdict == Verdict::valid) {
      EXPECT_EQ(check.isbn13, c.isbn13_or_problem) << c.typed;
    } else if (c.verdict == Verdict::invalid) {
      EXPECT_NE(check.problem.find(c.isbn13_or_problem), std::string::npos)
          << c.typed << ": " << check.problem;
      EXPECT_NE(check.problem.find("is not a valid ISBN"), std::string::npos)
          << c.typed << ": " << check.problem;
      EXPECT_EQ(check.isbn13, "") << c.typed;
    }
  }
}

TEST(Isbn, AddressIsTheSitesIsbnPathWhateverSlashesTheSiteEndsWith) {
  static const struct {
    const char* site;
    const char* address;
  } cases[] = {
      {"https://book.quorvel.example", "https://book.quorvel.example/isbn/9787536692930/"},
      {"https://book.quorvel.example/", "https://book.quorvel.example/isbn/9787536692930/"},
      {"http://127.0.0.1:8080/mirror//", "http://127.0.0.1:8080/mirror/isbn/9787536692930/"},
  };
  for (const auto& c : cases) EXPECT_EQ(isbn_address(c.site, "9787536692930"), c.address) << c.site;
}

}  // namespace
}  // namespace quorvel
