/*
 * Runs blank trimming and ASCII case folding over tables of cases, where a failed row prints its
 * input and the rows after it still run.
 */
#include "text/ascii.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel {
namespace {

TEST(TrimBlanks, RemovesWhiteSpaceAndLineFeedsAtBothEndsOnly) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"\n    三体\n", "三体"},
      {" \t\r\n\fA  B\n C \n", "A  B\n C"},
      {"\n \n", ""},
      {"", ""},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break spaces belong to the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_blanks(c.input), c.expected) << c.input;
  }
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  static const struct {
    std::string_view text;
    std::string_view other;
    bool equal;
    bool starts_with;
  } cases[] = {
      {"HTTPS://a", "https://a", true, true},
      {"Content-Type", "content-type", true, true},
      {"https://a", "https:", false, true},
      {"http", "https", false, false},
      {"[x", "{x", false, false},              // '[' is not an upper-case '{'
      {"\xC3\x89", "\xC3\xA9", false, false},  // nor is \u00C9 an upper-case \u00E9 here
      {"", "", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.other), c.equal) << c.text << " / " << c.other;
    EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.other), c.starts_with)
        << c.text << " / " << c.other;
  }
}

}  // namespace
}  // namespace quorvel
