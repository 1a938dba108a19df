#include "book/book_parse.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "book/page_guard.h"
#include "tests/support/test_support.h"

// The expected records name only the entries a case sets; every other entry is meant empty.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace quorvel {

// Failures then show the entries rather than the record's bytes.
static void PrintTo(const book_info_dict& record, std::ostream* out) {
  const auto names = [&](const NameList& list) {
    *out << '{';
    for (const std::string& name : list) *out << '"' << name << "\" ";
    *out << '}';
  };
  *out << "\n  书名 \"" << record.title << "\"\n  作者 ";
  names(record.authors);
  *out << "\n  摘要 \"" << record.abstract << "\"\n  出版社 \"" << record.publisher
       << "\"\n  副标题 \"" << record.subtitle << "\"\n  原作名 \"" << record.original_title
       << "\"\n  译者 ";
  names(record.translators);
  *out << "\n  出版年 \"" << record.date << "\"\n  页数 \"" << record.pages << "\"\n  丛书 \""
       << record.series << "\"\n  ISBN \"" << record.isbn << "\"\n  标签 \"" << record.tags
       << "\"\n";
}

namespace {

std::string page_with(std::string_view body) {
  return "<html><head><title>T</title></head><body>" + std::string(body) + "</body></html>";
}

TEST(BookParse, ReadsEveryEntryOfAWholeBookPage) {
  const ParsedPage parsed = book_parse_page(testing::read_file(testing::testdata("book_page.html")));
  const book_info_dict& record = parsed.record;
  EXPECT_TRUE(parsed.info_found);
  // Set by the block's "书名" label, over the title element's "三体".
  EXPECT_EQ(record.title, "三体（典藏版）");
  EXPECT_EQ(record.authors, (NameList{"刘慈欣", "某&amp;某"}));
  EXPECT_EQ(record.abstract,
            "\n文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"
            "\n四光年外，“三体文明”正苦苦挣扎 &amp; 等待。\n\n");
  EXPECT_EQ(record.publisher, R"(<a href="https://book.example/press/2151">重庆出版社</a>)");
  EXPECT_EQ(record.subtitle, "&lt;地球往事&gt; 三部曲之一");
  EXPECT_EQ(record.original_title, "The Three-Body Problem");
  EXPECT_EQ(record.translators, (NameList{"Ken Liu", "O'Brien"}));
  EXPECT_EQ(record.date, "2008-1");
  EXPECT_EQ(record.pages, "302");
  // The second of two series pieces, the one with two links.
  EXPECT_EQ(record.series, "中国科幻基石丛书', '地球往事");
  EXPECT_EQ(record.isbn, "9787536692930");
  EXPECT_EQ(record.tags, "小说, 科幻, 刘慈欣, ");
}

TEST(BookParse, TakesTheTitleElementWithoutTheSiteNameOrSurroundingBlanks) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"<title>三体 (Quorvel)</title>", "三体"},
      {"<title>\n    三体 (Quorvel)\n</title>", "三体"},
      {"<title>\n    三体\n    第二部 (Quorvel)\n</title>", "三体\n    第二部"},
      {"<title>A (Quorvel) &amp; B (Quorvel)</title>", "A &amp; B"},
      {"<title>(Quorvel)</title>", "(Quorvel)"},
      {"<title></title>", ""},
      {"<title>First</title><title>Second</title>", "First"},
      {"<title>Bad \xff byte</title>", "Bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(std::string(c.input)).title, c.expected) << c.input;
  }
}

TEST(BookParse, ReadsTheInformationBlockPieceByPiece) {
  static const struct {
    std::string_view input;  // the page's body
    book_info_dict expected;
  } cases[] = {
      // A label that is a key sets its entry to what follows the end tag and one blank.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版年:</span> 2008-1<br/>\n</div>",
       {.title = "T", .date = "2008-1"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版年:</span>  2008-1<br/>\n</div>",
       {.title = "T", .date = " 2008-1"}},
      // A label that is no key changes nothing, nor does one that is not exactly a key.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">定价:</span> 23.00元<br/>\n"
       "<span class=\"pl\"> 出版社:</span> X<br/>\n</div>",
       {.title = "T"}},
      // Markup in the value stays; so do character references and parts after the second.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版社:</span> <a href=\"/p\">A &amp; B</a><br/>\n"
       "<span class=\"pl\">页数:</span> 302<span>:</span> x<br/>\n</div>",
       {.title = "T", .publisher = "<a href=\"/p\">A &amp; B</a>", .pages = "302<span>"}},
      // Without a line break at the end the block's end tag and the list's bracket go.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">ISBN:</span> 978\n</div>",
       {.title = "T", .isbn = "978\n"}},
      // A "书名" label replaces the title element's text.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">书名:</span> 真名<br/>\n</div>",
       {.title = "真名"}},
      // Authors: every link, in order; none gives none; the last authors' piece wins.
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 作者</span>:\n"
       "<a class=\"\" href=\"/1\">甲</a> /\n<a class=\"\" href=\"/2\">乙</a>\n</span><br/>\n</div>",
       {.title = "T", .authors = {"甲", "乙"}}},
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 作者</span>: 佚名</span><br/>\n</div>",
       {.title = "T"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\"> 作者</span>: <a href=\"/1\">甲</a><br/>\n"
       "<span class=\"pl\"> 作者</span>: <a href=\"/2\">乙</a><br/>\n</div>",
       {.title = "T", .authors = {"乙"}}},
      // A piece naming authors is the authors' piece, even when it names translators too.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">作者</span>: <a href=\"/1\">甲</a>"
       " <span class=\"pl\">译者</span>: <a href=\"/2\">乙</a><br/>\n</div>",
       {.title = "T", .authors = {"甲", "乙"}}},
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 译者</span>:\n"
       "<a class=\"\" href=\"/1\">Ken Liu</a>\n</span><br/>\n</div>",
       {.title = "T", .translators = {"Ken Liu"}}},
      // Series: one name alone, two with the inner quotes, none as the empty list text.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">A</a><br/>\n</div>",
       {.title = "T", .series = "A"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">A</a> / "
       "<a href=\"/t\">B</a><br/>\n</div>",
       {.title = "T", .series = "A', 'B"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> 无<br/>\n</div>",
       {.title = "T", .series = "[]"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">O'Neil</a><br/>\n</div>",
       {.title = "T", .series = R"(["O'Neil"])"}},
      // Only authors and translators lose their line feeds before the pattern looks for links.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">A\nB</a><br/>\n</div>",
       {.title = "T", .series = "[]"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">作者:</span> <a href=\"/s\">A\nB</a><br/>\n</div>",
       {.title = "T", .authors = {"AB"}}},
      // An abstract set here stays without an introduction; tags are always the tag links'.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">摘要:</span> 短<br/>\n"
       "<span class=\"pl\">标签:</span> 假<br/>\n</div>",
       {.title = "T", .abstract = "短"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">摘要:</span> 短<br/>\n</div>"
       "<div class=\"intro\"><p>长</p></div>",
       {.title = "T", .abstract = "长\n"}},
      // An indented block: the indentation before each label span goes with the line feed.
      {"<div class=\"\" id=\"info\">\n"
       "    <span class=\"pl\">出版社:</span> 某出版社<br/>\n"
       "\t<span class=\"pl\">出版年:</span> 2008-1<br/>\n"
       "  \n  <span class=\"pl\">页数:</span> 302<br/>\n"
       "    <span class=\"pl\">ISBN:</span> 978<br/>\n"
       "</div>",
       {.title = "T", .publisher = "某出版社", .date = "2008-1", .pages = "302", .isbn = "978"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.input)), c.expected) << c.input;
  }
}

TEST(BookParse, WithoutAnInformationBlockSetsOnlyTitleTagsAndAbstract) {
  const ParsedPage parsed = book_parse_page(page_with(
      "<div class=\"indent\"><span><a class=\"tag\" href=\"/t\">小说</a></span></div>"
      "<div class=\"intro\"><p>一</p><p>二</p></div>"));
  EXPECT_FALSE(parsed.info_found);
  EXPECT_EQ(parsed.record, (book_info_dict{.title = "T", .abstract = "一\n二\n", .tags = "小说, "}));
}

TEST(BookParse, JoinsTheFirstLinkOfEachTagElement) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"<div class=\"indent\"><span><a class=\"tag\" href=\"/1\">小说</a></span>"
       "<span><a class=\"tag\" href=\"/2\">科幻</a></span></div>",
       "小说, 科幻, "},
      {"<div class=\"indent\"><span><span class=\"tag\"><a href=\"/1\">小说</a><a href=\"/2\">科幻</a>"
       "</span></span></div>",
       "小说, "},
      {"<div class=\"indent\"><a class=\"tag\" href=\"/1\">小说</a></div>", ""},
      {"<span><a class=\"tag\" href=\"/1\">小说</a></span>", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.input)).tags, c.expected) << c.input;
  }
}

TEST(BookParse, TakesTheFullIntroductionWhenTheFirstIsCutShort) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"<div class=\"intro\"><p>一</p>\n<p>二</p></div>", "一\n\n二\n"},
      {"<div class=\"intro\"><p>短…</p><p>(<a href=\"javascript:void(0)\">展开全部</a>)</p></div>"
       "<div class=\"intro\"><p>一</p><p>二 &amp; 三</p></div>",
       "一\n二 &amp; 三\n"},
      {"<div class=\"intro\"><p>一</p></div><div class=\"intro\"><p>二</p></div>", "一\n"},
      {"<div class=\"intro\">\n<div class=\"inner\"><p>一</p></div></div>",
       "\n<div class=\"inner\">一\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.input)).abstract, c.expected) << c.input;
  }
}

TEST(BookParse, FailsOnPagesThatCannotGiveARecord) {
  static const struct {
    const char* name;
    PageResult page;
  } cases[] = {
      {"no page", std::nullopt},
      {"the empty page", ""},
      {"no title element", "<html><body><p>Not found</p></body></html>"},
      {"a tag without a link",
       page_with("<div class=\"indent\"><span><span class=\"tag\">小说</span></span></div>")},
      {"a cut-short introduction alone",
       page_with("<div class=\"intro\"><a href=\"javascript:void(0)\">展开全部</a></div>")},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(book_parse(c.page), ParseError) << c.name;
  }
}

TEST(BookParse, NamesTheReasonForAFailure) {
  static const struct {
    PageResult page;
    std::string_view reason;
  } cases[] = {
      {std::nullopt, "no page"},
      {"", "empty"},
      {"<p>x</p>", "no title element"},
      {page_with("<div class=\"indent\"><span><b class=\"tag\">小说</b></span></div>"),
       "<b class=\"tag\">小说</b>"},
      {page_with("<div class=\"intro\">javascript</div>"), "introduction"},
  };
  for (const auto& c : cases) {
    try {
      book_parse(c.page);
      ADD_FAILURE() << "no failure for " << c.reason;
    } catch (const ParseError& error) {
      EXPECT_NE(std::string_view(error.what()).find(c.reason), std::string_view::npos)
          << error.what();
    }
  }
}

TEST(BookParse, SurvivesBytesThatAreNotUtf8AndDeepNesting) {
  std::string page = "<title>T\xff</title><div class=\"\" id=\"info\">\n";
  for (int i = 0; i < 20'000; ++i) page += static_cast<char>((i * 7919) % 256);
  page += "<div class=\"indent\">";
  // As deep as a page may nest; deeper ones are refused (HostilePageIsRefusedBeforeParsing).
  for (std::size_t i = 0; i + 5 < max_page_depth; ++i) page += "<span>";
  page += "<a class=\"tag\" href=\"/\">\xfe</a>";
  const book_info_dict record = book_parse(page);
  EXPECT_EQ(record.title, "T\xEF\xBF\xBD");
  EXPECT_EQ(record.tags, "\xEF\xBF\xBD, ");
}

}  // namespace
}  // namespace quorvel
