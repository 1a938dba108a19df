/*
 * Checks the walk itself, the two readings of visible text built on it, and the search in
 * holds_anywhere(). Most tests parse a small page, select the element with id "a" and compare one
 * result per row. steps() writes a whole walk as one string, so order, nesting and matching closes
 * are compared together. Two tests use a page nested nesting_depth levels deep, where a function
 * recursing once per level would overflow the stack.
 */
#include "html/html_walk.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "html/html_markup.h"
#include "html/html_select.h"
#include "html/html_test_pages.h"

namespace quorvel {
namespace {

using testing::deeply_nested;
using testing::nesting_depth;

// Entities are decoded once, so "&amp;amp;" reads "&amp;". A comment leaves no gap but a br gives
// a blank, hence "AB C" for A<!-- note -->B<br/>C.
TEST(ElementText, GivesTheTextAReaderSeesOnOneLine) {
  static const struct {
    std::string_view input, expected;  // the contents of the element read
  } cases[] = {
      {"花城出版社", "花城出版社"},
      {"\n      <a href=\"https://book.example/press/1\">花城出版社</a>\n    ", "花城出版社"},
      {"Harbor &amp; Pine&nbsp;Press", "Harbor & Pine Press"},
      {"&lt;地球往事&gt; &quot;一&quot; &#x4e09;", "<地球往事> \"一\" 三"},
      {"a &amp;amp; b", "a &amp; b"},
      {"A<!-- note -->B<br/>C", "AB C"},
      {"<b>粗</b><i>斜</i>", "粗斜"},
      {"x<script>var a = 1 < 2;</script>y<style>p {}</style>z", "xyz"},
      {"  \t\n  时代\n\t三部曲 \xC2\xA0 ", "时代 三部曲"},
      {"\xC2\xA0", ""},
      {"", ""},
      // Markup that the page leaves open or closes too often still gives its text.
      {"<a href=\"/p\">X", "X"},
      {"X</div></span>", "X"},
      {"1 &lt; 2 &amp;&amp; 3 &gt; 2", "1 < 2 && 3 > 2"},
      {"a<div>b</div>c<p>d</p><template>t</template><title>u</title><noscript>v</noscript>",
       "a b c d"},
  };
  for (const auto& c : cases) {
    // The row "X</div></span>" closes this wrapper early; the end tags left over must not change
    // the text.
    const HtmlDocument document("<div id=a>" + std::string(c.input) + "</div>");
    // at() throws when nothing was selected, so a bad row fails instead of reading past an empty
    // vector.
    EXPECT_EQ(element_text(select(document, "#a").at(0)), c.expected) << c.input;
  }
}

// Each step of a walk as text: "<b" opens b, "/b" closes it, a text is itself in quotes and a
// comment is "!" and its text.
std::string steps(HtmlElement root) {
  std::string text;
  HtmlWalk walk(root);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    if (!text.empty()) text += ' ';
    switch (step) {
      case HtmlWalk::Step::open:
        // Cuts the name out of the start tag: in "<br>" the first of " >/" stands at 3, so
        // substr(1, 2) gives "br".
        text += "<" + markup(walk.node()).substr(1, markup(walk.node()).find_first_of(" >/") - 1);
        break;
      case HtmlWalk::Step::close:
        // On a close, node() is the element again, and its markup still begins with the start tag;
        // the slash is therefore added by hand.
        text += "/" + markup(walk.node()).substr(1, markup(walk.node()).find_first_of(" >/") - 1);
        break;
      case HtmlWalk::Step::text:
        text += "'" + std::string(node_text(walk.node())) + "'";
        break;
      case HtmlWalk::Step::comment:
        text += "!" + std::string(node_text(walk.node()));
        break;
      case HtmlWalk::Step::end:
        break;
    }
  }
  // A new walk from the same root must end at once exactly when the first one listed nothing.
  EXPECT_EQ(HtmlWalk(root).next() == HtmlWalk::Step::end, text.empty());
  return text;
}

// The rows cover an end tag the page omits (<p>1<p>2 still lists "/p" after '1'), a br that both
// opens and closes, a template's contents, and CDATA met as text.
TEST(HtmlWalk, MeetsTheNodesInsideAnElementAsItsMarkupListsThem) {
  static const struct {
    std::string_view input;  // the element with id "a" is walked
    std::string_view expected;
  } cases[] = {
      {"<div id=a></div>", ""},
      {"<div id=a>x</div>", "'x'"},
      {"<div id=a>1<b>2<i>3</i></b><br>4<!--c--></div>", "'1' <b '2' <i '3' /i /b <br /br '4' !c"},
      {"<div id=a><p>1<p>2</div>", "<p '1' /p <p '2' /p"},
      {"<div id=a><template><b>t</b></template></div>", "<template <b 't' /b /template"},
      {"<div id=a><svg><![CDATA[1<2]]></svg></div>", "<svg '1<2' /svg"},
  };
  for (const auto& c : cases) {
    const HtmlDocument document(c.input);
    EXPECT_EQ(steps(select(document, "#a").at(0)), c.expected) << c.input;
  }
}

TEST(HtmlWalk, WalksDeeplyNestedMarkupWithoutRecursion) {
  // The page leaves its spans open, yet the tree ends each one, so the walk must report as many
  // closes as opens.
  const HtmlDocument document(deeply_nested("x"));
  HtmlWalk walk(select(document, "#deep").at(0));
  std::size_t opened = 0;
  std::size_t closed = 0;
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    // The comparison adds 1 when it holds and 0 otherwise.
    opened += step == HtmlWalk::Step::open;
    closed += step == HtmlWalk::Step::close;
  }
  // The div with id "deep" is the root and no step, so the count is the spans alone.
  EXPECT_EQ(opened, static_cast<std::size_t>(nesting_depth));
  EXPECT_EQ(closed, opened);
}

// Script text and comments count here although no reader sees them. In j<!---->s the comment
// splits the letters into two texts, and as each is searched on its own, "js" is not found; nor is
// it in an element's name or outside the element.
TEST(HoldsAnywhere, SearchesTextsCommentsAndAttributesButNotNames) {
  static const struct {
    std::string_view input;  // the element with id "a" is searched for "js"
    bool expected;
  } cases[] = {
      {"<div id=a>js</div>", true},
      {"<div id=a><p><b>x js</b></p></div>", true},
      {"<div id=a><a href='js:void(0)'>x</a></div>", true},
      {"<div id=a data-js>x</div>", true},
      {"<div id=a title=js>x</div>", true},
      {"<div id=a><!-- js --></div>", true},
      {"<div id=a><script>js()</script></div>", true},
      {"<div id=a>j<!---->s</div>", false},
      {"<div id=a><js-x>x</js-x></div>", false},
      {"<div id=a>x</div><p>js</p>", false},
  };
  for (const auto& c : cases) {
    const HtmlDocument document(c.input);
    EXPECT_EQ(holds_anywhere(select(document, "#a").at(0), "js"), c.expected) << c.input;
  }
}

// Two br in a row give one line feed, and paragraphs holding only blanks or &nbsp; give no line. A
// line feed inside a paragraph's source is just a blank: "一\n      续" reads "一 续".
TEST(ElementLines, GivesOneLinePerParagraphAndLineBreak) {
  static const struct {
    std::string_view input;  // the element with id "a" is read
    std::string_view expected;
  } cases[] = {
      {"<div id=a><p>一</p><p>二</p></div>", "一\n二"},
      {"<div id=a>\n    <p>一\n      续</p>    <p>  二  </p>\n</div>", "一 续\n二"},
      {"<div id=a><p>一<br>二<br><br>三</p></div>", "一\n二\n三"},
      {"<div id=a><p></p><p> \n </p><p>&nbsp;</p><p>一</p>\n\n</div>", "一"},
      {"<div id=a>前<p>中</p>后</div>", "前\n中\n后"},
      {"<div id=a><p>a <b>b</b> <a href=x>c</a></p><ul><li>d</li><li>e</li></ul></div>",
       "a b c\nd\ne"},
      {"<div id=a><p>x</p><style>.intro p{}</style><script>y()</script><!-- z --></div>", "x"},
      {"<div id=a>&amp; &lt;b&gt;</div>", "& <b>"},
      {"<div id=a><table><tr><td>1</td><td>2</td></tr></table><template>t</template></div>",
       "1\n2"},
      {"<div id=a></div>", ""},
  };
  for (const auto& c : cases) {
    const HtmlDocument document(c.input);
    EXPECT_EQ(element_lines(select(document, "#a").at(0)), c.expected) << c.input;
  }
}

// Spans are not blocks, so both forms give the same single line, with the blanks around "x"
// trimmed.
TEST(ElementLines, ReadsDeeplyNestedTextWithoutRecursion) {
  const HtmlDocument document(deeply_nested(" x "));
  EXPECT_EQ(element_lines(select(document, "#deep").at(0)), "x");
  EXPECT_EQ(element_text(select(document, "#deep").at(0)), "x");
}
}  // namespace
}  // namespace quorvel
