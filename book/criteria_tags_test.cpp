#include "book/criteria_tags.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

using Tags = std::optional<std::vector<std::string>>;

TEST(CriteriaTags, TakesTheTagPiecesOfTheFirstCriteriaString) {
  static const struct {
    std::string_view script;
    Tags expected;
  } cases[] = {
      {"var criteria = '7:王小波|7:黄金时代|7:小说|3:/subject/1089243/';",
       std::vector<std::string>{"王小波", "黄金时代", "小说"}},
      // Only a subject piece, or an empty piece: a criteria string without tags.
      {"criteria = '|3:/subject/35902899/'", std::vector<std::string>{}},
      {"x={criteria='7:a|7:b'}", std::vector<std::string>{"a", "b"}},
      // The first string counts.
      {"criteria = '7:一'; criteria = '7:二'", std::vector<std::string>{"一"}},
      // Escapes are decoded after the cut, so an escaped bar stays inside its tag.
      {R"(criteria = '7:O\'Brien|7:a\\b|7:\x41\u4e2d\u{1F600}|7:x\|y|7:\uD83D\uDE00|3:/s/')",
       std::vector<std::string>{"O'Brien", "a\\b", "A中\U0001F600", "x|y", "\U0001F600"}},
      // Each tag on one line; empty ones and control characters go.
      {R"(criteria = '7:  two\n lines |7:\t|7:|7:a\0b\x01c')",
       std::vector<std::string>{"two lines", "abc"}},
      {R"(criteria = '7:\uD800|7:\u12')", std::vector<std::string>{"\xEF\xBF\xBD", "u12"}},
      // No criteria string: the name inside another, a string that never closes, another quote.
      {"mycriteria = '7:a'", std::nullopt},
      {"criteria = '7:a\n'", std::nullopt},
      {"criteria = \"7:a\"", std::nullopt},
      {"criteria == '7:a'", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(criteria_tags(c.script), c.expected) << c.script;
  }
}

}  // namespace
}  // namespace quorvel
