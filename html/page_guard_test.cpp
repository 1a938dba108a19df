/*
 * Checks the page guard from two sides: page_shape must count exact figures for small hand-written
 * pages, and refuse_hostile_page must throw ParseError just past a limit while letting a page at
 * the limit through. Helpers build the repetitive markup, and the tests walk tables of named
 * cases, so a failure prints the case's name. A last test, built when QUORVEL_REALPAGES_DIR is
 * defined, measures saved pages against much tighter bounds.
 */
#include "html/page_guard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "html/parse_error.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_text.h"

namespace quorvel {
namespace {

using testing::repeated;

// With `close` left out the elements stay open to the end of the page. A unit of two tags counts
// twice: "<ul><li>" 20 times is 40 deep. All the opening units come first, then all the closing
// ones, so `close` must suit that order.
std::string nested(std::string_view open, std::size_t times, std::string_view close = "") {
  return repeated(open, times) + repeated(close, times);
}

// `count` bold elements, each with an attribute of its own so that the parser keeps them all.
std::string opened_formatting(std::size_t count) {
  std::string tags;
  // Without the differing ids the parser would keep three of these at most, and a count of 200
  // could not put 200 elements on its list.
  for (std::size_t i = 0; i < count; ++i) tags += "<b id=" + std::to_string(i) + ">";
  return tags;
}

// The attribute names differ because an HTML parser drops a repeated name: a count of 2 gives <div
// a0="x" a1="x"></div>.
std::string with_attributes(std::size_t count) {
  std::string tag = "<div";
  for (std::size_t i = 0; i < count; ++i) tag += " a" + std::to_string(i) + "=\"x\"";
  return tag + "></div>";
}

TEST(PageShape, CountsNestingAsTheParserBuildsIt) {
  // The depth of 6 for formatting that opens again comes from the cap of three alike. Round one is
  // div, span, b. In round two the span first reopens one b, giving 4; round three reopens two,
  // giving 5; from round four on three are reopened, giving div, b, b, b, span, b.
  static const struct {
    std::string name;
    std::string html;
    // The deepest point reached, not what is open at the end. In the script case it is the script
    // plus 30 divs; were the upper-case end tag not matched, the <p> would make it 32.
    std::size_t depth;
  } cases[] = {
      {"siblings", "<html><body><div></div><div></div></body></html>", 3},
      {"nested", nested("<div>", 5, "</div>"), 5},
      {"void elements", nested("<br><img src=x>", 50), 0},
      {"self-closing ignored in HTML", nested("<div/>", 40), 40},
      {"self-closing honoured in svg", "<svg>" + repeated("<path d=\"M0\"/>", 40) + "</svg>", 1},
      {"paragraphs close each other", repeated("<p>x", 40), 1},
      {"list items close each other", "<ul>" + repeated("<li>x", 40) + "</ul>", 2},
      {"nested lists stay nested", nested("<ul><li>", 20), 40},
      {"end tag out of scope is ignored", repeated("<div><table></div>", 20), 40},
      {"stray end tags unwind nothing", repeated("<div></span></b>", 30), 30},
      {"end tag closes what is open above it", repeated("<div><span></div>", 30), 2},
      {"formatting closed by another's end opens again", repeated("<div><span><b></div>", 30), 6},
      {"markup in comments", "<!--" + nested("<div>", 30) + "-->", 0},
      // The parser reads a script's text as markup in some places (inside <select>, say).
      {"markup in scripts counts all the same", "<script>" + nested("<div>", 30) + "</SCRIPT><p>",
       31},
      {"unfinished tag at the end", "<div><span", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_shape(c.html).depth, c.depth) << c.name;
  }
}

// The parser keeps at most three formatting elements of one name and the same attributes on its
// list, and opens those again.
TEST(PageShape, CountsFormattingElementsOpenedAgainByNameAndAttributes) {
  // Closing the <p> takes the open formatting elements off with it, and the text x opens the
  // remembered ones again; the <br> then finds them open and adds nothing. Three plain <b> and one
  // with a class are two different kinds, hence 4.
  static const struct {
    std::string name;
    std::string html;
    std::size_t reopened;
  } cases[] = {
      {"five alike", "<p>" + repeated("<b class=a>", 5) + "</p>x<br>", 3},
      {"five with attributes of their own", "<p>" + opened_formatting(5) + "</p>x<br>", 5},
      {"the same attributes on other names",
       "<p>" + repeated("<b class=a><i class=a>", 3) + "</p>x<br>", 6},
      {"the same name without attributes and with", "<p><b><b><b><b class=a></p>x<br>", 4},
      {"opened again by the paragraphs' text",
       "<p><b title=\"" + std::string(1000, 't') + "\"></p>" + repeated("<p>x</p>", 50), 49},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(page_shape(c.html).reopened, c.reopened) << c.name;
  }
}

// The cases on either side of a limit use the header's constants and follow a changed limit; those
// with a fixed 300 rounds rely on it staying below 300.
TEST(RefuseHostilePage, RefusesDeepNestingAndCrowdedTags) {
  static const struct {
    std::string name;
    std::string html;
    // The two last cases differ in the reopening total alone: 200 elements times 100 texts is
    // 20000, past 10000, while 20 times 100 is 2000. Even the refused one is just 201 deep, so the
    // depth limit cannot be what stops it.
    bool refused;
  } cases[] = {
      {"at the depth limit", nested("<div>", max_page_depth, "</div>"), false},
      {"past the depth limit", nested("<div>", max_page_depth + 1, "</div>"), true},
      {"100,000 nested divs", nested("<div>", 100000), true},
      {"nested formatting", nested("<b id=x>", 300), true},
      {"nested tables", nested("<table><tr><td>", 100), true},
      {"nested lists", nested("<ol><li>", 200), true},
      {"at the attribute limit", with_attributes(max_tag_attributes), false},
      {"past the attribute limit", with_attributes(max_tag_attributes + 1), true},
      {"100,000 paragraphs", repeated("<p>x", 100000), false},
      {"as many elements as a page may have", repeated("<br>", max_page_elements), false},
      {"more elements than a page may have", repeated("<br>", max_page_elements + 1), true},
      // Each of these nests as deep as it repeats for the parser, though a plain count of
      // start and end tags stays shallow.
      {"end tags that a special element stops", repeated("<span><div></span>", 300), true},
      {"items that a heading keeps apart", repeated("<li><h1><li>", 300), true},
      {"terms that a heading keeps apart in SVG", repeated("<dt><h1><dt><svg><path/>", 300), true},
      {"formatting opened again by text", repeated("<p><b></p>x", 300), true},
      {"formatting opened again under blocks", repeated("<div><b id=1></div>x", 300), true},
      {"SVG closed by an HTML end tag", repeated("<a><svg></a><g/>", 300), true},
      {"a title that a select ignores", repeated("<select><title><template>", 300), true},
      {"SVG elements with HTML names", repeated("<svg><image>", 300), true},
      {"HTML inside SVG", repeated("<svg><foreignObject><div/>", 300), true},
      // Shallow, but each text opens the 200 elements again: 48 s and 8 GB for 1.2 MB.
      {"formatting opened again by every paragraph",
       "<div>" + opened_formatting(200) + "</div>" + repeated("<div>x</div>", 100), true},
      {"formatting opened again a few times",
       "<div>" + opened_formatting(20) + "</div>" + repeated("<div>x</div>", 100), false},
  };
  for (const auto& c : cases) {
    if (c.refused) {
      // Another exception type fails here too, and the loop still goes on to the next case.
      EXPECT_THROW(refuse_hostile_page(c.html), ParseError) << c.name;
    } else {
      EXPECT_NO_THROW(refuse_hostile_page(c.html)) << c.name;
    }
  }
}

// The limits are spelled out as digits in the expected texts, so changing a constant in the header
// means changing them here as well.
TEST(RefuseHostilePage, MessageSaysWhyThePageWasNotRead) {
  const std::string not_read = "; it was not read, to keep the capture from hanging";
  const struct {
    std::string name;
    // Each page breaks a single limit, so the message does not depend on which limit is tested
    // first. The reopening page, for one, has 301 start tags and a depth of 201.
    std::string html;
    std::string message;
  } cases[] = {
      {"deep page", nested("<div>", 1000),
       "the page nests its elements more than 256 deep, which no book page does" + not_read},
      {"crowded tag", with_attributes(5000),
       "the page has a tag with more than 1000 attributes, which no book page has" + not_read},
      {"formatting elements reopened without end",
       "<div>" + opened_formatting(200) + "</div>" + repeated("<div>x</div>", 100),
       "the page would make the parser open its bold, italic and other formatting elements again "
       "more than 10000 times, which no book page does" +
           not_read},
      {"flat page of too many elements", repeated("<br>", max_page_elements + 1),
       "the page has more than 200000 elements, which no book page has" + not_read},
  };
  for (const auto& c : cases) {
    try {
      refuse_hostile_page(c.html);
      // Reached when nothing was thrown; without it a page let through would skip the catch and
      // count as a success.
      ADD_FAILURE() << c.name << " passed";
    } catch (const ParseError& e) {
      // The expected side is a std::string, so the characters are compared and not pointers.
      EXPECT_EQ(e.what(), c.message) << c.name;
    }
  }
}

#ifdef QUORVEL_REALPAGES_DIR
TEST(PageShape, RealPagesStayFarBelowTheLimits) {
  const std::filesystem::path folder = QUORVEL_REALPAGES_DIR;
  // A missing folder skips the test instead of failing it, so a checkout without the saved pages
  // still passes.
  if (!std::filesystem::is_directory(folder)) GTEST_SKIP() << "no saved pages at " << folder;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".html") continue;
    // PageShape holds counts and no views, so the page's text need not outlive this statement.
    const PageShape shape = page_shape(testing::read_file(entry.path()));
    // An eighth of 256 means at most 31 deep. The element bound below works out at fewer than
    // 10000, a twentieth of the limit.
    EXPECT_LT(shape.depth, max_page_depth / 8) << entry.path();
    EXPECT_LT(shape.attributes, 50u) << entry.path();
    EXPECT_LT(shape.reopened, 100u) << entry.path();
    EXPECT_LT(shape.elements, max_page_elements / 20) << entry.path();
  }
}
#endif

}  // namespace
}  // namespace quorvel
