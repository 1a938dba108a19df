#include "book/text_cut.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

using Parts = std::vector<std::string_view>;

struct TextCase {
  std::string_view input, expected;
};

TEST(CutAt, YieldsEveryPartAroundTheMarkerEmptyOnesIncluded) {
  static const struct {
    std::string_view input;
    Parts expected;
  } cases[] = {
      {"a<br/>b<br/>c", {"a", "b", "c"}},
      {"no marker", {"no marker"}},
      {"", {""}},
      {"<br/>", {"", ""}},
      {"<br/><br/>x<br/>", {"", "", "x", ""}},
      {"<br<br/>/>", {"<br", "/>"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_at(c.input, "<br/>"), c.expected) << c.input;
  }
}

TEST(CutAt, RefusesAnEmptyMarker) {
  EXPECT_THROW(cut_at("abc", ""), std::invalid_argument);
  EXPECT_THROW(replace_all("abc", "", "x"), std::invalid_argument);
}

TEST(ReplaceAll, ReplacesLeftToRightWithoutOverlap) {
  static const struct {
    std::string_view input, from, to, expected;
  } cases[] = {
      {"a</p>b</p>", "</p>", "\n", "a\nb\n"},
      {"aaa", "aa", "b", "ba"},
      {"none", "x", "y", "none"},
      {"", "x", "y", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replace_all(c.input, c.from, c.to), c.expected) << c.input;
  }
}

TEST(RemoveAll, RemovesEachMarkerInTurn) {
  static const TextCase cases[] = {
      {"<title>Name (Quorvel)</title>", "Name"},
      {"</ti<title>tle>x", "x"},        // a later marker formed by an earlier removal goes
      {"<tit<title>le>x", "<title>x"},  // but each marker is removed in one pass
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_all(c.input, {"<title>", "</title>", " (Quorvel)"}), c.expected) << c.input;
  }
}

TEST(RemoveLabelOpenings, TakesTheLineFeedAndAnyIndentationBeforeALabelSpan) {
  static const TextCase cases[] = {
      {"\n<span class=\"pl\">出版社:</span> X", "出版社:</span> X"},
      {"\n    <span class=\"pl\">出版社:</span> X", "出版社:</span> X"},
      {"\n\t \n  <span class=\"pl\">A</span>\n<span class=\"pl\">B", "A</span>B"},
      {"x\n  y<span class=\"pl\">A", "x\n  y<span class=\"pl\">A"},  // not only blanks between
      {"<span class=\"pl\">A", "<span class=\"pl\">A"},              // no line feed before
      {"\n  <span class=\"other\">A", "\n  <span class=\"other\">A"},
      {"\n \n", "\n \n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_label_openings(c.input), c.expected) << c.input;
  }
}

TEST(CutAtLabelEnds, CutsWhereALabelSpanEndsBeforeWhiteSpace) {
  static const struct {
    std::string_view input;
    Parts expected;
  } cases[] = {
      {"出版年:</span> 2008-1", {"出版年", "2008-1"}},
      {"出版年:</span>   2008-1", {"出版年", "2008-1"}},
      {"出版社:</span>\n      <a href=\"/p\">X</a>\n    ",
       {"出版社", "<a href=\"/p\">X</a>\n    "}},
      {"丛书:</span>\xC2\xA0<a>X</a>", {"丛书", "<a>X</a>"}},
      {"页数:</span> 302<span>:</span> x", {"页数", "302<span>", "x"}},
      // No white space after it, no cut.
      {"出版年:</span>2008", {"出版年:</span>2008"}},
      {"出版年</span> 2008", {"出版年</span> 2008"}},
      {"", {""}},
      {":</span> ", {"", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cut_at_label_ends(c.input), c.expected) << c.input;
  }
}

TEST(RemoveBlockOpenings, TakesTheBlocksStartTagWhateverTheOrderOfItsAttributes) {
  static const TextCase cases[] = {
      {"[<div class=\"\" id=\"info\">原作名:", "原作名:"},
      {"[<div id=\"info\" class=\"\">原作名:", "原作名:"},
      {"[<div id=\"info\">原作名:", "原作名:"},
      {"[<div data-a=\"x > y\" id=\"info\" class=\"a b\">原作名:", "原作名:"},
      // Only the information block's, and only after the list's bracket.
      {"[<div id=\"other\">原作名:", "[<div id=\"other\">原作名:"},
      {"[<div id=\"information\">x", "[<div id=\"information\">x"},
      {"<div id=\"info\">x", "<div id=\"info\">x"},
      {"[<span id=\"info\">x", "[<span id=\"info\">x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(remove_block_openings(c.input), c.expected) << c.input;
  }
}

// The name pattern ends a start tag at the first quote-and-bracket, the tag pattern at the
// first bracket; both take the shortest content up to "</a>".
TEST(LinkPatterns, CaptureTheLinkTextOfEveryMatchLeftToRight) {
  static const struct {
    std::string_view input;
    Parts names;
    Parts tags;
  } cases[] = {
      {R"(<a class="" href="/1">刘慈欣</a> / <a class="" href="/2">Ken Liu</a>)",
       {"刘慈欣", "Ken Liu"},
       {"刘慈欣", "Ken Liu"}},
      {"no link", {}, {}},
      {"<a href=\"/1\"></a>", {""}, {""}},
      {R"(<a href="/1">A</a><a href="/2">B</a>)", {"A", "B"}, {"A", "B"}},
      // Without a quote before its bracket, the first link's start tag runs on into the second.
      {R"(<a href=/1>A</a> <a href="/2">B</a>)", {"B"}, {"A", "B"}},
      {R"(<a title="x>y" href="/1">A</a>)", {"A"}, {R"(y" href="/1">A)"}},
      // A dot matches no line feed.
      {"<a href=\"/1\">A\nB</a>", {}, {}},
      {"<a\nhref=\"/1\">A</a>", {}, {}},
      {"<a href=\"/1\">A</a>\n<a href=\"/2\">B</a>", {"A", "B"}, {"A", "B"}},
      {"<span class=\"tag\">小说</span>", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_links(c.input), c.names) << c.input;
    EXPECT_EQ(tag_links(c.input), c.tags) << c.input;
  }
}

// A dot matches whole UTF-8 characters only, so a link holding other bytes is passed over.
// (Markup text never holds such bytes; this is about not stumbling on them.)
TEST(LinkPatterns, PassOverLinksHoldingBytesThatAreNotUtf8) {
  const std::string text = "\xff<a href=\"/1\">A\xfe</a>\xc3<a href=\"/2\">B</a>";
  EXPECT_EQ(name_links(text), (Parts{"B"}));
}

}  // namespace
}  // namespace quorvel
