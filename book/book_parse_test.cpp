#include "book/book_parse.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <ostream>
#include <string>
#include <string_view>

#include "html/html_document.h"
#include "html/page_guard.h"
#include "html/parse_error.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_text.h"

// The expected records name only the entries a case sets; every other entry is meant empty.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace quorvel {

// Failures then show the entries rather than the record's bytes.
static void PrintTo(const BookRecord& record, std::ostream* out) {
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
       << record.series << "\"\n  ISBN \"" << record.isbn << "\"\n  标签 ";
  names(record.tags);
  *out << "\n";
}

namespace {

std::string page_with(std::string_view body) {
  return "<html><head><title>T</title></head><body>" + std::string(body) + "</body></html>";
}

// The book's own introduction section, as the site writes it.
std::string in_link_report(std::string_view intro) {
  return "<div class=\"indent\" id=\"link-report\">" + std::string(intro) + "</div>";
}

TEST(BookParse, ReadsEveryEntryOfAWholeBookPage) {
  const ParsedPage parsed = book_parse(testing::read_file(testing::testdata("book_page.html")));
  const BookRecord& record = parsed.record;
  EXPECT_TRUE(parsed.info_found);
  // Set by the block's "书名" label, over the title element's "三体".
  EXPECT_EQ(record.title, "三体（典藏版）");
  EXPECT_EQ(record.authors, (NameList{"刘慈欣", "某&某"}));
  EXPECT_EQ(record.abstract,
            "文化大革命如火如荼进行的同时，军方探寻外星文明的绝秘计划“红岸工程”取得了突破性进展。"
            "四光年外，“三体文明”正苦苦挣扎 & 等待。");
  EXPECT_EQ(record.publisher, "重庆出版社");
  EXPECT_EQ(record.subtitle, "<地球往事> 三部曲之一");
  EXPECT_EQ(record.original_title, "The Three-Body Problem");
  EXPECT_EQ(record.translators, (NameList{"Ken Liu", "O'Brien"}));
  EXPECT_EQ(record.date, "2008-1");
  EXPECT_EQ(record.pages, "302");
  // The second of two series lines, the one with two links.
  EXPECT_EQ(record.series, "中国科幻基石丛书; 地球往事");
  EXPECT_EQ(record.isbn, "9787536692930");
  EXPECT_EQ(record.tags, (NameList{"小说", "科幻", "刘慈欣"}));
  EXPECT_EQ(parsed.page_address, "");
}

TEST(BookParse, TakesTheTitleElementAsOneLineWithoutTheSiteName) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"<title>三体 (Quorvel)</title>", "三体"},
      {"<title>\n    三体 (Quorvel)\n</title>", "三体"},
      {"<title>\n    三体\n    第二部 (Quorvel)\n</title>", "三体 第二部"},
      {"<title>A (Quorvel) &amp; B (Quorvel)</title>", "A & B"},
      {"<title>A&nbsp;&lt;B&gt;\t (Quorvel)</title>", "A <B>"},
      {"<title>(Quorvel)</title>", "(Quorvel)"},
      {"<title></title>", ""},
      {"<title>First</title><title>Second</title>", "First"},
      {"<TITLE>x&#32;(Quorvel)&nbsp;(Quorvel)</TITLE>", "x (Quorvel)"},
      {"<title>Bad \xff byte</title>", "Bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(std::string(c.input)).record.title, c.expected) << c.input;
  }
}

TEST(BookParse, ReadsTheInformationBlockPieceByPiece) {
  static const struct {
    std::string_view input;  // the page's body
    BookRecord expected;
  } cases[] = {
      // A label that is a key sets its entry to what follows the end tag and one blank.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版年:</span> 2008-1<br/>\n</div>",
       {.title = "T", .date = "2008-1"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版年:</span>  2008-1<br/>\n</div>",
       {.title = "T", .date = "2008-1"}},
      // A label that is no key changes nothing, nor does one that is not exactly a key.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">定价:</span> 23.00元<br/>\n"
       "<span class=\"pl\"> 出版社:</span> X<br/>\n</div>",
       {.title = "T"}},
      // A value is its text: a link gives its text, references are decoded; parts after the
      // second are still ignored.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">出版社:</span> <a href=\"/p\">A &amp; "
       "B</a><br/>\n"
       "<span class=\"pl\">页数:</span> 302<span>:</span> x<br/>\n</div>",
       {.title = "T", .publisher = "A & B", .pages = "302"}},
      // Without a line break at the end the block's end ends the value.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">ISBN:</span> 978\n</div>",
       {.title = "T", .isbn = "978"}},
      // A "书名" label replaces the title element's text.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">书名:</span> 真名<br/>\n</div>",
       {.title = "真名"}},
      // Authors: every link, in order; none gives none; the last authors' line wins.
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 作者</span>:\n"
       "<a class=\"\" href=\"/1\">甲</a> /\n<a class=\"\" href=\"/2\">乙</a>\n</span><br/>\n</div>",
       {.title = "T", .authors = {"甲", "乙"}}},
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 作者</span>: "
       "佚名</span><br/>\n</div>",
       {.title = "T"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\"> 作者</span>: <a href=\"/1\">甲</a><br/>\n"
       "<span class=\"pl\"> 作者</span>: <a href=\"/2\">乙</a><br/>\n</div>",
       {.title = "T", .authors = {"乙"}}},
      // A line naming authors is the authors' line, even when it names translators too.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">作者</span>: <a href=\"/1\">甲</a>"
       " <span class=\"pl\">译者</span>: <a href=\"/2\">乙</a><br/>\n</div>",
       {.title = "T", .authors = {"甲", "乙"}}},
      {"<div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 译者</span>:\n"
       "<a class=\"\" href=\"/1\">Ken Liu</a>\n</span><br/>\n</div>",
       {.title = "T", .translators = {"Ken Liu"}}},
      // Series: one name alone, several joined by "; ", none gives none.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a "
       "href=\"/s\">A</a><br/>\n</div>",
       {.title = "T", .series = "A"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">A</a> / "
       "<a href=\"/t\">B</a><br/>\n</div>",
       {.title = "T", .series = "A; B"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> 无<br/>\n</div>",
       {.title = "T"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a href=\"/s\">O'Neil</a> / "
       "<a href=\"/t\"> </a><br/>\n</div>",
       {.title = "T", .series = "O'Neil"}},
      // A link written over two lines is no series; authors' and translators' links lose their
      // line feeds instead.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span> <a "
       "href=\"/s\">A\nB</a><br/>\n</div>",
       {.title = "T"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">作者:</span> <a "
       "href=\"/s\">A\nB</a><br/>\n</div>",
       {.title = "T", .authors = {"AB"}}},
      // An abstract set here stays without an introduction; tags are always the tag links'.
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">摘要:</span> 短<br/>\n"
       "<span class=\"pl\">标签:</span> 假<br/>\n</div>",
       {.title = "T", .abstract = "短"}},
      {"<div class=\"\" id=\"info\">\n<span class=\"pl\">摘要:</span> 短<br/>\n</div>"
       "<div id=\"link-report\"><div class=\"intro\"><p>长</p></div></div>",
       {.title = "T", .abstract = "长"}},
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
    EXPECT_EQ(book_parse(page_with(c.input)).record, c.expected) << c.input;
  }
}

// The information block as the site writes it: each line a label span at its start, after the
// line feed and the indentation, then a gap and the value, up to the line break.
TEST(BookParse, ReadsALabelInTheSitesFormOnly) {
  static const struct {
    std::string_view input;  // the lines of the block, which opens with a line feed
    BookRecord expected;
  } cases[] = {
      // Any indentation of blanks, tabs and line feeds after the line feed.
      {"<span class=\"pl\">页数:</span> 1<br/>\n\t \n  <span class=\"pl\">出版年:</span> 2<br/>",
       {.title = "T", .date = "2", .pages = "1"}},
      // A label straight after the line break, or after anything but indentation, is none.
      {"<span class=\"pl\">页数:</span> 1<br/><span class=\"pl\">出版年:</span> 2<br/>",
       {.title = "T", .pages = "1"}},
      {"<span class=\"pl\">页数:</span> 1<br/>  \n<span class=\"pl\">出版年:</span> 2<br/>",
       {.title = "T", .pages = "1"}},
      {"<span class=\"pl\">页数:</span> 1<br/>\n<!-- x -->\n<span class=\"pl\">出版年:</span> "
       "2<br/>",
       {.title = "T", .pages = "1"}},
      // The label span's one attribute is class="pl"; it holds the label and ":" alone.
      {"<span class=\"pl\" id=\"d\">出版年:</span> 2<br/>\n<span class=\"pl x\">页数:</span> 1<br/>"
       "\n<SPAN CLASS=pl>ISBN:</SPAN> 978<br/>",
       {.title = "T", .isbn = "978"}},
      {"<span class=\"pl\">出版年：</span> 2<br/>\n<span class=\"pl\">页数</span>: 1<br/>"
       "\n<span class=\"pl\"><b>ISBN:</b></span> 978<br/>",
       {.title = "T"}},
      // The gap: blanks, tabs, line feeds, no-break spaces, however written.
      {"<span class=\"pl\">页数:</span>&#160;1<br/>\n<span class=\"pl\">出版年:</span>\t2<br/>\n"
       "<span class=\"pl\">ISBN:</span>\n\n 978<br/>\n<span class=\"pl\">出版社:</span><b> "
       "X</b><br/>",
       {.title = "T", .date = "2", .pages = "1", .isbn = "978"}},
      // A line ends at a line break however written, or at the block's end.
      {"<span class=\"pl\">页数:</span> 1<BR>\n<span class=\"pl\">出版年:</span> 2</br>\n"
       "<span class=\"pl\">ISBN:</span> 978<br />\n<span class=\"pl\">出版社:</span> X",
       {.title = "T", .publisher = "X", .date = "2", .pages = "1", .isbn = "978"}},
      // A value loses every "]"; inline elements and comments leave their text.
      {"<span class=\"pl\">副标题:</span> [英汉对照]<br/>\n<span class=\"pl\">出版社:</span> "
       "<b>粗</b>体<!-- 注 -->出版社 &#93;<br/>",
       {.title = "T", .publisher = "粗体出版社", .subtitle = "[英汉对照"}},
      // An empty value sets its entry empty: the later label wins.
      {"<span class=\"pl\">页数:</span> 1<br/>\n<span class=\"pl\">页数:</span> <br/>",
       {.title = "T"}},
      // The words that make a line the authors', translators' or series' count in its text only.
      {"<span class=\"pl\">出版社:</span> <a href=\"/作者\" title=\"丛书\">X</a><!-- 译者 --><br/>",
       {.title = "T", .publisher = "X"}},
      {"<span class=\"pl\">出版社:</span> 作者出版社<br/>", {.title = "T"}},
  };
  for (const auto& c : cases) {
    const std::string block = "<div id=\"info\">\n" + std::string(c.input) + "</div>";
    EXPECT_EQ(book_parse(page_with(block)).record, c.expected) << c.input;
  }
}

// The block's first line has no line break before it; saved pages without line feeds give it
// none.
TEST(BookParse, ReadsTheBlocksFirstLineWithOrWithoutALineFeedBeforeIt) {
  static const struct {
    std::string_view block;
    BookRecord expected;
  } cases[] = {
      {"<div id=\"info\" class=\"\"><span class=\"pl\">出版年:</span> 2020-5<br/></div>",
       {.title = "T", .date = "2020-5"}},
      {"<div id=\"info\" class=\"\">\n<span class=\"pl\">出版年:</span> 2020-5<br/></div>",
       {.title = "T", .date = "2020-5"}},
      {"<div id=\"info\">\n\t  <span class=\"pl\">出版年:</span> 2020-5<br/>\n<span "
       "class=\"pl\">页数:</span> 1</div>",
       {.title = "T", .date = "2020-5", .pages = "1"}},
      {"<div id=\"info\">  <span class=\"pl\">出版年:</span> 2020-5<br/>\n<span "
       "class=\"pl\">页数:</span> 1</div>",
       {.title = "T", .date = "2020-5", .pages = "1"}},
      // Anything else before the label is no indentation, at the start as after a line break.
      {"<div id=\"info\">x<span class=\"pl\">出版年:</span> 2020-5<br/></div>", {.title = "T"}},
      {"<div id=\"info\"><!-- x --><span class=\"pl\">出版年:</span> 2020-5<br/></div>",
       {.title = "T"}},
      {"<div id=\"info\"><b><span class=\"pl\">出版年:</span></b> 2020-5<br/></div>",
       {.title = "T"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.block)).record, c.expected) << c.block;
  }
}

// Today's layout draws the subtitle under the title, outside the information block.
TEST(BookParse, TakesTheSubtitleUnderTheTitleWhenTheBlockHasNone) {
  const ParsedPage parsed =
      book_parse(testing::read_file(testing::testdata("subtitle_heading.html")));
  EXPECT_EQ(parsed.record.title, "The Quiet Orchard");
  EXPECT_EQ(parsed.record.subtitle, "Three Stories of the River Towns");
  EXPECT_EQ(parsed.record.publisher, "Harbour Lantern Press");
  EXPECT_EQ(parsed.record.pages, "188");

  constexpr std::string_view heading =
      "<h2 class=\"subtitle\"><span property=\"v:subtitle\">\n  Heading \n sub</span></h2>";
  static const struct {
    std::string body;
    std::string subtitle;
  } cases[] = {
      {std::string(heading) + "<div id=\"info\"></div>", "Heading sub"},
      // The block's line wins.
      {std::string(heading) +
           "<div id=\"info\">\n<span class=\"pl\">副标题:</span> Block sub<br/></div>",
       "Block sub"},
      {"<div id=\"info\">\n<span class=\"pl\">副标题:</span> Block sub<br/></div>" +
           std::string(heading),
       "Block sub"},
      // Only the span that says it holds the subtitle.
      {"<h2 class=\"subtitle\"><span>Other</span></h2><div id=\"info\"></div>", ""},
      {"<h2><span property=\"v:subtitle\">Outside</span></h2><div id=\"info\"></div>", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.body)).record.subtitle, c.subtitle) << c.body;
  }
}

TEST(BookParse, ReadsTheLinksOfANamesOrSeriesLine) {
  static const struct {
    std::string_view input;  // one line of the block
    BookRecord expected;
  } cases[] = {
      // A link is an "a" (HTML or SVG) with an attribute; a bare <a> is none.
      {"<span class=\"pl\">作者:</span> <a>甲</a> / <a href=\"/2\">乙</a>",
       {.title = "T", .authors = {"乙"}}},
      {"<span class=\"pl\">丛书:</span> <a>甲</a> / <a href=\"/2\">乙</a>",
       {.title = "T", .series = "乙"}},
      {"<span class=\"pl\">作者:</span> <svg><a href=\"/1\">甲</a></svg>",
       {.title = "T", .authors = {"甲"}}},
      // A link that a line break cuts belongs to neither line.
      {"<span class=\"pl\">作者:</span> <a href=\"/1\">甲<br/>乙</a> <a href=\"/2\">丙</a>",
       {.title = "T"}},
      {"<span class=\"pl\">作者:</span> <a href=\"/1\">甲</a><br/>\n<span "
       "class=\"pl\">译者:</span> "
       "<a href=\"/2\">乙<br/></a>",
       {.title = "T", .authors = {"甲"}}},
      // A line feed in a link's attribute: a name all the same, no series.
      {"<span class=\"pl\">译者:</span> <a title=\"a\nb\" href=\"/1\">甲</a>",
       {.title = "T", .translators = {"甲"}}},
      {"<span class=\"pl\">丛书:</span> <a title=\"a\nb\" href=\"/1\">甲</a> <a href=\"/2\">乙</a>",
       {.title = "T", .series = "乙"}},
      // Names and series are the links' texts as a reader sees them.
      {"<span class=\"pl\">作者:</span> <a href=\"/1\"><b>粗</b>名<!-- x --></a>",
       {.title = "T", .authors = {"粗名"}}},
      {"<span class=\"pl\">丛书:</span> <a href=\"/1\">[套装]<i>系列</i></a>",
       {.title = "T", .series = "[套装]系列"}},
  };
  for (const auto& c : cases) {
    const std::string block = "<div id=\"info\">\n" + std::string(c.input) + "<br/></div>";
    EXPECT_EQ(book_parse(page_with(block)).record, c.expected) << c.input;
  }
}

TEST(BookParse, ReadsEveryValueAsTheTextAReaderSees) {
  static const struct {
    std::string_view input;  // the page's head and body
    BookRecord expected;
  } cases[] = {
      // A publisher given as a link on the line after its label, the line ending in "<br>".
      {"<title>T</title><div id=\"info\" class=\"\">\n    <span class=\"pl\">出版社:</span>\n"
       "      <a href=\"https://book.example/press/2536\">花城出版社</a>\n    <br>\n"
       "    <span class=\"pl\">出版年:</span> 1999-3<br/>\n</div>",
       {.title = "T", .publisher = "花城出版社", .date = "1999-3"}},
      // A value that is a link on the label's line, after a blank or a no-break space.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span class=\"pl\">出版社:</span> "
       "<a href=\"/p\">上海人民出版社</a><br/>\n</div>",
       {.title = "T", .publisher = "上海人民出版社"}},
      {"<title>T</title><div class=\"\" id=\"info\">\n<span class=\"pl\">出版社:</span>&nbsp;"
       "<a href=\"/p\">新经典文化</a><br>\n</div>",
       {.title = "T", .publisher = "新经典文化"}},
      // Character references in the title and in a value.
      {"<title>A &amp; B (Quorvel)</title><div class=\"\" id=\"info\">\n"
       "<span class=\"pl\">出版社:</span> Harbor &amp; Pine&nbsp;Press<br/>\n</div>",
       {.title = "A & B", .publisher = "Harbor & Pine Press"}},
      // The block's start tag with its id first: the first field is read all the same.
      {"<title>T</title><div id=\"info\" class=\"\">\n\n    \n    <span "
       "class=\"pl\">原作名:</span> "
       "Last Evenings on Earth<br/>\n    <span class=\"pl\">页数:</span> 288<br/>\n</div>",
       {.title = "T", .original_title = "Last Evenings on Earth", .pages = "288"}},
      {"<title>T</title><div data-x=\"1\" id=\"info\" class=\"a\">\n<span "
       "class=\"pl\">页数:</span> 288<br/>\n</div>",
       {.title = "T", .pages = "288"}},
      // Comments and tags go; runs of white space are one blank, none at either end.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span class=\"pl\">ISBN:</span> 978<!-- x "
       "-->7"
       "<br/>\n<span class=\"pl\">副标题:</span>\n  时代\n\t 三部曲  <br/>\n</div>",
       {.title = "T", .subtitle = "时代 三部曲", .isbn = "9787"}},
      // A label without white space after it gives no value.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span "
       "class=\"pl\">出版年:</span>2008<br/>\n</div>",
       {.title = "T"}},
      // A title from the block is trimmed, at the block's end too.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span class=\"pl\">书名:</span> 真名 &amp; "
       "副名\n</div>",
       {.title = "真名 & 副名"}},
      // Series names as text, still in the series rule's form.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span class=\"pl\">丛书:</span>&nbsp;"
       "<a href=\"/s\">A &amp; B</a> / <a href=\"/t\"> C </a><br>\n</div>",
       {.title = "T", .series = "A & B; C"}},
      // Names without nationality marks and role words, on one line.
      {"<title>T</title><div class=\"\" id=\"info\">\n<span>\n  <span class=\"pl\"> 作者</span>:\n"
       "    <a class=\"\" href=\"/1\">[日] 竹宫悠由子 著</a>\n       /\n"
       "    <a class=\"\" href=\"/2\">[日] 泰 绘</a>\n</span><br/>\n"
       "<span>\n  <span class=\"pl\"> 译者</span>:\n    <a href=\"/3\">\n      Hongling\n      "
       "Zhang 译\n"
       "    </a> /\n    <a href=\"/4\">（英）某&amp;某</a>\n</span><br>\n</div>",
       {.title = "T", .authors = {"竹宫悠由子", "泰"}, .translators = {"Hongling Zhang", "某&某"}}},
      {"<title>T</title><div class=\"\" id=\"info\">\n<span><span class=\"pl\"> 作者</span>: "
       "<a href=\"/1\">[法]西蒙娜·薇依</a> / <a href=\"/2\">沈从文</a> / <a href=\"/3\">张三 主编 "
       "等</a>"
       "</span><br/>\n</div>",
       {.title = "T", .authors = {"西蒙娜·薇依", "沈从文", "张三"}}},
  };
  for (const auto& c : cases) {
    const std::string page = "<html><head>" + std::string(c.input) + "</body></html>";
    EXPECT_EQ(book_parse(page).record, c.expected) << c.input;
  }
}

TEST(BookParse, TakesTheAbstractFromTheBooksOwnIntroductionOnly) {
  static const struct {
    std::string_view input;  // the page's body
    std::string_view expected;
  } cases[] = {
      // Only the author's introduction: no abstract.
      {"<h2>作者简介</h2><div class=\"indent \"><div "
       "class=\"intro\"><p>王小波：男，1952年生于北京。</p></div></div>",
       ""},
      // The book's, then the author's.
      {"<div class=\"indent\" id=\"link-report\"><div class=\"intro\"><p>书的简介。</p></div></div>"
       "<div class=\"indent \"><div class=\"intro\"><p>作者的简介。</p></div></div>",
       "书的简介。"},
      // Indentation and source line feeds as a browser shows them; one line per paragraph.
      // Indentation and source line feeds as a browser shows them; the paragraphs on one line,
      // joined without a blank between Chinese, with one elsewhere.
      {"<div class=\"indent\" id=\"link-report\">\n  <div class=\"\">\n    <style>.intro "
       "p{}</style>\n"
       "<div class=\"intro\">\n    <p>第一段\n      接着写</p>    <p>  "
       "第二段&nbsp;</p>\n\n</div>\n</div></div>",
       "第一段 接着写第二段"},
      {"<div id=\"link-report\"><div class=\"intro\"><p>First.</p><p>Second.</p><p>中文。</p>"
       "<p>English.</p><p>\u3000\u3000缩进的段落。\u3000</p></div></div>",
       "First. Second. 中文。 English. 缩进的段落。"},
      // A line break splits a paragraph; empty paragraphs give nothing.
      {"<div id=\"link-report\"><div class=\"intro\"><p>一<br>二<br/><br>三</p><p> "
       "</p><p>&nbsp;</p>"
       "<p>四 &amp; 五</p></div></div>",
       "一二三四 & 五"},
      // Text outside paragraphs, and a paragraph that reads like a tag line.
      {"<div id=\"link-report\"><div class=\"intro\">前言<p>ER  - 不是结尾</p>后记</div></div>",
       "前言 ER - 不是结尾后记"},
      // Cut short with an expand link, then whole; the author's comes after, likewise.
      {"<div class=\"indent\" id=\"link-report\"><span class=\"short\"><div "
       "class=\"intro\"><p>书…</p>"
       "<p><a href=\"javascript:void(0)\" class=\"j a_show_full\">(展开全部)</a></p></div></span>"
       "<span class=\"all hidden\"><div class=\"intro\"><p>书的全文。</p></div></span></div>"
       "<div class=\"indent \"><span class=\"short\"><div class=\"intro\"><p>作者…</p>"
       "<p><a href=\"javascript:void(0)\">(展开全部)</a></p></div></span>"
       "<span class=\"all hidden\"><div class=\"intro\"><p>作者的全文。</p></div></span></div>",
       "书的全文。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.input)).record.abstract, c.expected) << c.input;
  }
}

TEST(BookParse, ReadsTheAddressThePageGivesItself) {
  static const struct {
    std::string_view head;
    std::string_view expected;
  } cases[] = {
      {R"(<meta property="og:url" content="https://book.example/subject/1/">)",
       "https://book.example/subject/1/"},
      {R"(<link rel="canonical" href="https://book.example/subject/2/">)",
       "https://book.example/subject/2/"},
      {R"(<link rel="alternate canonical" href=" https://book.example/subject/2/ ">)",
       "https://book.example/subject/2/"},
      // og:url first, whatever the order; an empty one does not count.
      {R"(<link rel="canonical" href="/c"><meta property="og:url" content="/o">)", "/o"},
      {R"(<meta property="og:url" content=""><link rel="canonical" href="/c">)", "/c"},
      {R"(<meta property="og:url" content="/s?a=1&amp;b=2">)", "/s?a=1&b=2"},
      {R"(<meta name="og:url" content="/n"><link rel="stylesheet" href="/x.css">)", ""},
      // The structured data's url, between og:url and the canonical link.
      {R"(<link rel="canonical" href="/c"><script type="application/ld+json">{"@type": "Book",
       "url" : " https://book.example/subject/3/ "}</script>)",
       "https://book.example/subject/3/"},
      {R"(<meta property="og:url" content="/o"><script type="Application/LD+JSON">{"url": "/l"}</script>)",
       "/o"},
      {R"(<script type="application/ld+json">{"url": "/l",}</script><link rel="canonical" href="/c">)",
       "/c"},
      {R"(<script type="application/ld+json">[{"url": "/l"}]</script><script type="application/ld+json">
       {"url": 3}</script><script>{"url": "/s"}</script><link rel="canonical" href="/c">)",
       "/c"},
      {R"(<script type="application/ld+json">{"x": {"url": "/nested"}, "y": ["/z"]}</script>)", ""},
      {R"(<script type="application/ld+json">{"url": "/first", "url": "/second"}</script>)",
       "/first"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string page =
        "<html><head><title>T</title>" + std::string(c.head) + "</head><body></body></html>";
    EXPECT_EQ(book_parse(page).page_address, c.expected) << c.head;
  }
}

// Structured data is read as it streams past, never built as a tree: nesting a million deep
// neither overflows the stack nor takes memory by the nesting.
TEST(BookParse, ReadsTheAddressPastDeeplyNestedStructuredData) {
  const std::size_t depth = 1'000'000;
  const std::string page =
      "<title>T</title><script type=\"application/ld+json\">{\"a\": " + std::string(depth, '[') +
      std::string(depth, ']') + ", \"url\": \"/deep\"}</script>";
  EXPECT_EQ(book_parse(page).page_address, "/deep");
}

TEST(BookParse, WithoutAnInformationBlockSetsOnlyTitleTagsAndAbstract) {
  const ParsedPage parsed = book_parse(
      page_with("<div class=\"indent\"><span><a class=\"tag\" href=\"/t\">小说</a></span></div>"
                "<div id=\"link-report\"><div class=\"intro\"><p>一</p><p>二</p></div></div>"));
  EXPECT_FALSE(parsed.info_found);
  EXPECT_EQ(parsed.record, (BookRecord{.title = "T", .abstract = "一二", .tags = {"小说"}}));
}

TEST(BookParse, TakesTheTagsFromTheTagSectionTheScriptOrTheTagLinks) {
  static const struct {
    std::string_view input;
    NameList expected;
  } cases[] = {
      // The tag section: its links to tag pages, whatever their class, as their text.
      {"<div id=\"db-tags-section\"><h2>常用标签</h2><div class=\"indent\">"
       "<a class=\"\" href=\"http://book.quorvel.example/tag/%E5%B0%8F%E8%AF%B4\">小说</a>(22)"
       "<span><a class=\"tag\" href=\"/tag/1\"> 科&amp;幻\n</a></span>"
       "<a href=\"/tag/2\"> </a><a href=\"/subject/3\">不是标签</a><a>无链接</a></div></div>",
       {"小说", "科&幻"}},
      // A section without tag links has no tags, whatever the script or the tag links say.
      {"<div id=\"db-tags-section\"></div><script>criteria = '7:脚本'</script>"
       "<div class=\"indent\"><span><a class=\"tag\" href=\"/1\">类</a></span></div>",
       {}},
      // Without a section, the first criteria string of the scripts.
      {"<script>var x = 1;</script><script>\n  var criteria = "
       "'7:王小波|7:O\\'Brien|3:/subject/1/';\n"
       "</script><script>criteria = '7:第二个'</script>",
       {"王小波", "O'Brien"}},
      {"<script>criteria = '|3:/subject/35902899/'</script>"
       "<div class=\"indent\"><span><a class=\"tag\" href=\"/1\">类</a></span></div>",
       {}},
      // With neither, the first link of each ".indent span .tag".
      {"<div class=\"indent\"><span><a class=\"tag\" href=\"/1\">小说</a></span>"
       "<span><a class=\"tag\" href=\"/2\">科幻</a></span></div>",
       {"小说", "科幻"}},
      {"<div class=\"indent\"><span><span class=\"tag\"><a href=\"/1\">小说</a><a "
       "href=\"/2\">科幻</a>"
       "</span></span></div>",
       {"小说"}},
      {"<div class=\"indent\"><a class=\"tag\" href=\"/1\">小说</a></div>", {}},
      {"<div class=\"indent\"><span>\n  <a class=\"  tag\" href=\"/1\"> 科&amp;幻\t</a> "
       "&nbsp;</span></div>",
       {"科&幻"}},
      {"<span><a class=\"tag\" href=\"/1\">小说</a></span>", {}},
      // A link written over two lines, or a bare <a>, is passed over for the next one.
      {"<div class=\"indent\"><span><span class=\"tag\"><a href=\"/1\">小\n说</a><a>诗</a>"
       "<a href=\"/2\"><b>科</b>幻</a></span></span></div>",
       {"科幻"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(c.input)).record.tags, c.expected) << c.input;
  }
}

TEST(BookParse, TakesTheFullIntroductionWhenTheFirstIsCutShort) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"<div class=\"intro\"><p>一</p>\n<p>二</p></div>", "一二"},
      {"<div class=\"intro\"><p>短…</p><p>(<a href=\"javascript:void(0)\">展开全部</a>)</p></div>"
       "<div class=\"intro\"><p>一</p><p>二 &amp; 三</p></div>",
       "一二 & 三"},
      {"<div class=\"intro\"><p>一</p></div><div class=\"intro\"><p>二</p></div>", "一"},
      // The expand link is known by "javascript" in the text, a comment or an attribute.
      {"<div class=\"intro\"><p>一<!-- javascript --></p></div><div class=\"intro\">二</div>",
       "二"},
      {"<div class=\"intro\"><p data-javascript>一</p></div><div class=\"intro\">二</div>", "二"},
      {"<div class=\"intro\">\n<div class=\"inner\"><p>一</p></div></div>", "一"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(book_parse(page_with(in_link_report(c.input))).record.abstract, c.expected)
        << c.input;
  }
}

TEST(BookParse, FailsOnPagesThatCannotGiveARecord) {
  static const struct {
    const char* name;
    std::string page;
  } cases[] = {
      {"the empty page", ""},
      {"no title element", "<html><body><p>Not found</p></body></html>"},
      {"a tag without a link",
       page_with("<div class=\"indent\"><span><span class=\"tag\">小说</span></span></div>")},
      {"a cut-short introduction alone",
       page_with(in_link_report(
           "<div class=\"intro\"><a href=\"javascript:void(0)\">展开全部</a></div>"))},
      // The guard refuses it before gumbo would spend minutes on it.
      {"nesting far past the guard's limit",
       "<html><head><title>深 (Quorvel)</title></head><body>" + testing::repeated("<div>", 100000)},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(book_parse(c.page), ParseError) << c.name;
  }
}

TEST(BookParse, NamesTheReasonForAFailure) {
  static const struct {
    std::string page;
    std::string_view reason;
  } cases[] = {
      {"", "empty"},
      {"<p>x</p>", "no title element"},
      {page_with("<div class=\"indent\"><span><b class=\"tag\">小说</b></span></div>"),
       "<b class=\"tag\">小说</b>"},
      {page_with(
           "<div class=\"indent\"><span><a class=\"tag\" href=\"/1\">小说\n</a></span></div>"),
       "a tag holds no link: <a class=\"tag\" href=\"/1\">小说\n</a>"},
      {page_with(in_link_report("<div class=\"intro\">javascript</div>")), "introduction"},
      {"<title>c</title><table><svg><th><desc><select></table>", "markup is malformed"},
      {page_with("<table><svg><select><foreignObject><template></template><caption>"),
       "markup is malformed"},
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
  const BookRecord record = book_parse(page).record;
  EXPECT_EQ(record.title, "T\xEF\xBF\xBD");
  EXPECT_EQ(record.tags, NameList{"\xEF\xBF\xBD"});
}

#ifndef _WIN32
// The child's peak memory is read with POSIX's wait4().

// Formatting elements of many attributes, open when a block ends: the parser opens all of them
// again, attributes copied, in each block after it.
std::string reopened_formatting_page(int elements, int attributes, int blocks) {
  std::string page = "<title>T</title><div id=\"info\"></div><div>";
  for (int element = 0; element < elements; ++element) {
    page += "<b";
    for (int attribute = 0; attribute < attributes; ++attribute) {
      page += " a" + std::to_string(element) + "_" + std::to_string(attribute);
    }
    page += '>';
  }
  page += 'x';
  for (int block = 0; block < blocks; ++block) page += "</div><div>x";
  return page + "</div>";
}

// A <b> with one huge attribute around nested blocks: each of its end tags makes the parser
// clone it, attribute and all, into a block.
std::string cloned_formatting_page(std::size_t attribute_size, int blocks) {
  std::string page =
      "<title>T</title><div id=\"info\"></div><b x=\"" + std::string(attribute_size, 'a') + "\">";
  for (int block = 0; block < blocks; ++block) page += "<div>x";
  for (int block = 0; block < blocks; ++block) page += "</b>";
  return page;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool peak_memory_is_the_programs = false;  // the sanitizer's own memory comes on top
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool peak_memory_is_the_programs = false;
#else
constexpr bool peak_memory_is_the_programs = true;
#endif
#else
constexpr bool peak_memory_is_the_programs = true;
#endif

// Each page passes the guard, and made the parser allocate gigabytes (1.9 GB for the first,
// 1 GB for the second) before it had a budget. Each is parsed in a child process, whose peak
// memory is then the parse's.
TEST(BookParse, PagesThatMakeTheParserAllocateWithoutEndAreRefusedWithinTheBudget) {
  static const struct {
    std::string name;
    std::string page;
  } cases[] = {
      {"formatting elements of many attributes, reopened block after block",
       reopened_formatting_page(12, 1000, 820)},
      {"a huge attribute, cloned into nested blocks by end tags",
       cloned_formatting_page(4 << 20, 250)},
  };
  const std::string refusal =
      "the page needs more memory to parse than any book page; nothing was written";
  for (const auto& c : cases) {
    ASSERT_NO_THROW(refuse_hostile_page(c.page)) << c.name;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int code = 3;
      try {
        book_parse(c.page);
        code = 0;
      } catch (const ParseError& e) {
        code = e.what() == refusal ? 1 : 2;
      } catch (...) {
      }
      ::_exit(code);
    }
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.name << ": " << status;
    const auto peak = static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux counts KiB
    if (peak_memory_is_the_programs) {
      EXPECT_LT(peak, 2 * parse_allocation_budget(c.page.size())) << c.name;
    }
  }
}

#endif  // !_WIN32

}  // namespace
}  // namespace quorvel
