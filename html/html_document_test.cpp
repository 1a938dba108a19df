/*
 * Exercises documents through their public calls: parsing markup, finding nodes with select, then
 * reading names, attributes, text and neighbours. Other cases push the parse to its edges with
 * deep nesting, arbitrary bytes and markup that makes the parser abort, on one thread and on two
 * at once. The last case checks the reverse, that an abort outside a parse still ends the process.
 * Nodes point into their document, so each test keeps the document in scope while it uses them.
 */
#include "html/html_document.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "html/html_markup.h"
#include "html/html_select.h"
#include "html/html_test_pages.h"
#include "html/parse_error.h"

namespace quorvel {
namespace {

using testing::deeply_nested;
using testing::nesting_depth;

TEST(HtmlNodes, TellElementsTextsAndTheirNeighbours) {
  // The div gets five children in this order: span, the text " v", br, svg, comment. The checks
  // below step along that chain, so adding or moving a child changes which node they reach.
  const HtmlDocument document(
      "<div id=a><span class=pl title=t>L:</span> v<br><svg><a href=x>s</a></svg><!--c--></div>");
  const HtmlElement block = select(document, "#a").at(0);
  const HtmlElement span = select(document, "span").at(0);
  EXPECT_TRUE(is_html_element(span, "span"));
  EXPECT_FALSE(is_html_element(span, "spa"));
  EXPECT_FALSE(is_html_element(select(document, "svg a").at(0), "a"));  // an SVG element
  EXPECT_TRUE(is_element_named(select(document, "svg a").at(0), "a"));
  EXPECT_TRUE(is_element_named(span, "span"));
  EXPECT_FALSE(is_element_named(next_sibling(span), "span"));
  EXPECT_EQ(attribute_count(span), 2u);
  EXPECT_EQ(attribute_count(nullptr), 0u);
  EXPECT_EQ(parent_node(span), block);
  const HtmlNode value = next_sibling(span);
  EXPECT_TRUE(is_text(value));
  EXPECT_FALSE(is_text(span));
  EXPECT_EQ(node_text(value), " v");
  EXPECT_EQ(node_text(span), "");
  EXPECT_TRUE(is_html_element(next_sibling(value), "br"));
  const HtmlNode comment = next_sibling(next_sibling(next_sibling(value)));
  EXPECT_FALSE(is_text(comment));
  EXPECT_EQ(node_text(comment), "c");
  EXPECT_EQ(next_sibling(comment), nullptr);
}

TEST(HtmlDocument, ParsesSelectsWritesAndFreesDeeplyNestedMarkup) {
  const HtmlDocument document(deeply_nested("x"));
  const std::string text = markup(select(document, "#deep").at(0));
  // The div's tags and the x take 22 characters, and each nested span adds 13. Comparing sizes
  // lets a failure print two numbers instead of the whole markup.
  EXPECT_EQ(text.size(), std::string_view(R"(<div id="deep"></div>x)").size() +
                             nesting_depth * std::string_view("<span></span>").size());
  // A span needs two span ancestors to match, so all but the outermost two are found.
  EXPECT_EQ(select(document, "#deep span span span").size(), nesting_depth - 2u);
}

TEST(HtmlDocument, AcceptsAnyBytes) {
  std::string bytes;
  // 7919 is odd, so each run of 256 steps yields every byte value once, NUL and '<' included, in
  // scattered order; 4096 steps make 16 such runs.
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 256);
  bytes += "<title>T</title>";
  const HtmlDocument document(bytes);
  EXPECT_EQ(select(document, "title").size(), 1u);
}

// Markup on which gumbo, as Debian builds it (assertions on), calls abort().
constexpr std::string_view markup_the_parser_gives_up_on[] = {
    // A cell closed while its table is out of scope: close_current_cell's assertion.
    "<title>c</title><table><svg><th><desc><select></table>",
    "<table><svg><th><desc><select></table>",
    "<table><svg><td><desc><select></table>",
    // A select reopened inside foreign content in a table: node_qualified_tag_is' assertion.
    "<table><svg><select><foreignObject><template></template><caption>",
    "<table><svg><select><foreignObject><select><caption>",
    "<table><svg><select><desc><select></table>",
};

TEST(HtmlDocument, GivesUpOnMarkupTheParserCannotBuildAndParsesOnAfterIt) {
  for (const std::string_view html : markup_the_parser_gives_up_on) {
    try {
      const HtmlDocument document(html);
      ADD_FAILURE() << "parsed " << html;
    } catch (const ParseError& error) {
      // A parse over its budget throws ParseError too; the word tells the two apart.
      EXPECT_NE(std::string_view(error.what()).find("malformed"), std::string_view::npos)
          << html << ": " << error.what();
    }
    // The jump out of the parser left this thread as it found it.
    const HtmlDocument next("<title>T</title><table><svg><desc></desc></svg></table>");
    EXPECT_EQ(select(next, "svg desc").size(), 1u) << html;
  }
}

// The window parses on a worker thread while other threads run on.
TEST(HtmlDocument, GivesUpOnSeveralThreadsAtOnce) {
  constexpr int rounds = 50;
  int gave_up[2] = {};
  std::vector<std::thread> threads;
  for (int& count : gave_up) {
    // The capture refers to this thread's own element of gave_up, not to the loop variable. No two
    // threads write the same counter, and the counts are read only after the joins, so plain ints
    // are enough.
    threads.emplace_back([&count] {
      for (int i = 0; i < rounds; ++i) {
        for (const std::string_view html : markup_the_parser_gives_up_on) {
          try {
            const HtmlDocument document(html);
          } catch (const ParseError&) {
            ++count;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const int count : gave_up) {
    // Each thread tries 6 texts in 50 rounds, so each count must be 300.
    EXPECT_EQ(count, rounds * static_cast<int>(std::size(markup_the_parser_gives_up_on)));
  }
}

#ifdef _WIN32
// Windows ends a program that calls abort() with exit status 3.
const auto ended_by_abort = ::testing::ExitedWithCode(3);
#else
const auto ended_by_abort = ::testing::KilledBySignal(SIGABRT);
#endif

TEST(HtmlDocumentDeathTest, LeavesAnAbortOutsideAParseToEndTheProgram) {
  // The statement runs in a child process. Building a document first puts the parser's SIGABRT
  // handler in place, so the abort that follows meets it with no parse under way.
  EXPECT_EXIT(
      {
        const HtmlDocument document("<p>x</p>");
        std::abort();
      },
      ended_by_abort, "");
}
}  // namespace
}  // namespace quorvel
