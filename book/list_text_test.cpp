#include "book/list_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

TEST(ListText, QuotesEachNameAndJoinsThemInBrackets) {
  static const struct {
    std::vector<std::string_view> names;
    std::string expected;
  } cases[] = {
      {{}, "[]"},
      {{"三体"}, "['三体']"},
      {{"A", "B"}, "['A', 'B']"},
      {{""}, "['']"},
      {{"", ""}, "['', '']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_text(c.names), c.expected) << c.expected;
  }
}

TEST(ListText, ChoosesTheQuoteAndEscapesInsideIt) {
  static const struct {
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {"O'Brien", R"(["O'Brien"])"},               // a single quote alone: double quotes
      {R"(say "hi")", R"(['say "hi"'])"},          // a double quote alone: single quotes
      {R"(it's "x")", R"(['it\'s "x"'])"},         // both: single quotes, the single escaped
      {R"(a\b)", R"(['a\\b'])"},                   // a backslash is doubled
      {R"(O'\)", R"(["O'\\"])"},                   // also between double quotes
      {"a\tb\rc\nd", R"(['a\tb\rc\nd'])"},
      {std::string_view("\x00\x1f\x7f", 3), R"(['\x00\x1f\x7f'])"},
      {"\xC2\x85|\xC2\x9F|\xC2\xA0", "['\\x85|\\x9f|\xC2\xA0']"},  // U+0085, U+009F, but not U+00A0
      {"中文　全角", "['中文　全角']"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list_text({c.name}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
