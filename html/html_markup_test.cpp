#include "html/html_markup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "html/parse_error.h"

namespace quorvel {
namespace {

using namespace std::string_view_literals;

// The markups of what `selector` selects in `html`, as "[first, second]".
std::string selected(std::string_view html, std::string_view selector) {
  const HtmlDocument document(html);
  std::string text = "[";
  for (const HtmlElement element : document.select(selector)) {
    if (text.size() > 1) text += ", ";
    text += markup(element);
  }
  return text + "]";
}

// Deep enough that anything recursing once per level would overflow an 8 MB stack.
constexpr int nesting_depth = 200'000;

// A div with id "deep" holding `text` inside nesting_depth spans, all left open.
std::string deeply_nested(std::string_view text) {
  std::string html = "<div id=deep>";
  for (int i = 0; i < nesting_depth; ++i) html += "<span>";
  html += text;
  return html;
}

TEST(Markup, WritesElementsBackAsTheExtractionExpectsThem) {
  static const struct {
    std::string_view input;
    std::string_view expected;  // the markup of the element with id "a"
  } cases[] = {
      // Attributes in source order, an empty value as name="".
      {R"(<div class="" id="a">x</div>)", R"(<div class="" id="a">x</div>)"},
      {"<input disabled id=a>", R"(<input disabled="" id="a"/>)"},
      {"<DIV ID=a CLASS=Pl>x</DIV>", R"(<div id="a" class="Pl">x</div>)"},
      // Void elements, however written, have no end tag.
      {"<p id=a>1<br>2<br/>3</br>4<img src=x.png>5</p>",
       R"(<p id="a">1<br/>2<br/>3<br/>4<img src="x.png"/>5</p>)"},
      // Text as parsed, with the three markup characters escaped again.
      {"<p id=a>&amp; &lt;b&gt; &quot;q&quot; &#39; &nbsp;&#x4e09;</p>",
       "<p id=\"a\">&amp; &lt;b&gt; \"q\" ' \xC2\xA0三</p>"},
      {"<p id=a>a & b < c > d</p>", R"(<p id="a">a &amp; b &lt; c &gt; d</p>)"},
      {R"(<a id=a title='say "x" &amp; <y>' href="/s?a=1&amp;b=2">t</a>)",
       R"(<a id="a" title="say &quot;x&quot; &amp; <y>" href="/s?a=1&amp;b=2">t</a>)"},
      // White space and line feeds stay; line breaks of any kind become line feeds.
      {"<div id=a>\n  <span>x</span>\n\t</div>", "<div id=\"a\">\n  <span>x</span>\n\t</div>"},
      {"<div id=a>1\r\n2\r3</div>", "<div id=\"a\">1\n2\n3</div>"},
      {"<div id=a><!-- note & <b> --></div>", "<div id=\"a\"><!-- note & <b> --></div>"},
      // Elements read without markup keep their text as it stands; the others escape it.
      {"<div id=a><script>if (a < b && c > d) {}</script><style>a > b {}</style></div>",
       "<div id=\"a\"><script>if (a < b && c > d) {}</script><style>a > b {}</style></div>"},
      {"<div id=a><xmp>1<b>&amp;</xmp><textarea>2<b>&amp;</textarea></div>",
       "<div id=\"a\"><xmp>1<b>&amp;</xmp><textarea>2&lt;b&gt;&amp;</textarea></div>"},
      {"<div id=a><noscript><b>x</b></noscript></div>",
       "<div id=\"a\"><noscript><b>x</b></noscript></div>"},
      // Names gumbo does not know come from the source, in lower case.
      {"<div id=a><Book-Title Lang=zh>x</Book-Title></div>",
       R"(<div id="a"><book-title lang="zh">x</book-title></div>)"},
      {"<div id=a><x\xffy>t</x\xffy></div>", R"(<div id="a"><xy>t</xy></div>)"},
      {"<div id=a><x\0y>t</x\0y></div>"sv,
       "<div id=\"a\"><x\xEF\xBF\xBDy>t</x\xEF\xBF\xBDy></div>"},
      // SVG keeps its own letter case and namespaced attributes.
      {R"(<div id=a><svg viewbox="0 0 1 1"><clippath/><a xlink:href="#u"/></svg></div>)",
       R"(<div id="a"><svg viewBox="0 0 1 1"><clipPath></clipPath><a xlink:href="#u"></a></svg></div>)"},
      {"<div id=a><svg><![CDATA[1<2]]></svg></div>",
       "<div id=\"a\"><svg><![CDATA[1<2]]></svg></div>"},
      {"<div id=a><template><b>t</b></template></div>",
       "<div id=\"a\"><template><b>t</b></template></div>"},
      // Markup the parser mends comes out mended.
      {"<div id=a><p>1<p>2</div>", R"(<div id="a"><p>1</p><p>2</p></div>)"},
      {"<div id=a><b>1<i>2</b>3</i></div>", R"(<div id="a"><b>1<i>2</i></b><i>3</i></div>)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selected(c.input, "#a"), "[" + std::string(c.expected) + "]") << c.input;
  }
}

TEST(Markup, KeepsATitleSpreadOverSeveralLinesAsItStands) {
  EXPECT_EQ(selected("<title>\n    A &amp; B (Quorvel)\n</title>", "title"),
            "[<title>\n    A &amp; B (Quorvel)\n</title>]");
}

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
    const HtmlDocument document("<div id=a>" + std::string(c.input) + "</div>");
    EXPECT_EQ(element_text(document.select("#a").at(0)), c.expected) << c.input;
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
        text += "<" + markup(walk.node()).substr(1, markup(walk.node()).find_first_of(" >/") - 1);
        break;
      case HtmlWalk::Step::close:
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
  EXPECT_EQ(HtmlWalk(root).next() == HtmlWalk::Step::end, text.empty());
  return text;
}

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
    EXPECT_EQ(steps(document.select("#a").at(0)), c.expected) << c.input;
  }
}

TEST(HtmlWalk, WalksDeeplyNestedMarkupWithoutRecursion) {
  const HtmlDocument document(deeply_nested("x"));
  HtmlWalk walk(document.select("#deep").at(0));
  std::size_t opened = 0;
  std::size_t closed = 0;
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    opened += step == HtmlWalk::Step::open;
    closed += step == HtmlWalk::Step::close;
  }
  EXPECT_EQ(opened, static_cast<std::size_t>(nesting_depth));
  EXPECT_EQ(closed, opened);
}

TEST(HtmlNodes, TellElementsTextsAndTheirNeighbours) {
  const HtmlDocument document(
      "<div id=a><span class=pl title=t>L:</span> v<br><svg><a href=x>s</a></svg><!--c--></div>");
  const HtmlElement block = document.select("#a").at(0);
  const HtmlElement span = document.select("span").at(0);
  EXPECT_TRUE(is_html_element(span, "span"));
  EXPECT_FALSE(is_html_element(span, "spa"));
  EXPECT_FALSE(is_html_element(document.select("svg a").at(0), "a"));  // an SVG element
  EXPECT_TRUE(is_element_named(document.select("svg a").at(0), "a"));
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
    EXPECT_EQ(holds_anywhere(document.select("#a").at(0), "js"), c.expected) << c.input;
  }
}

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
    EXPECT_EQ(element_lines(document.select("#a").at(0)), c.expected) << c.input;
  }
}

TEST(ElementLines, ReadsDeeplyNestedTextWithoutRecursion) {
  const HtmlDocument document(deeply_nested(" x "));
  EXPECT_EQ(element_lines(document.select("#deep").at(0)), "x");
  EXPECT_EQ(element_text(document.select("#deep").at(0)), "x");
}

TEST(HeadElements, FindsElementsOfOneTypeDirectlyInTheHead) {
  const HtmlDocument document(
      "<html><head><META property=og:url content='/o'><title>T</title><link rel=canonical href=/c>"
      "<meta name=a></head><body><meta property=b><div><link rel=x></div></body></html>");
  const std::vector<HtmlElement> metas = document.head_elements("meta");
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_STREQ(attribute(metas[0], "content"), "/o");
  EXPECT_EQ(attribute(metas[0], "name"), nullptr);
  EXPECT_STREQ(attribute(metas[1], "name"), "a");
  EXPECT_EQ(document.head_elements("link").size(), 1u);
  EXPECT_TRUE(HtmlDocument("").head_elements("meta").empty());
}

TEST(Select, FindsElementsInDocumentOrderEachOnce) {
  static const struct {
    std::string_view input;
    std::string_view selector;
    std::string_view expected;
  } cases[] = {
      {"<p>1</p><P>2</P>", "p", "[<p>1</p>, <p>2</p>]"},
      {"<title>T</title>", "TITLE", "[<title>T</title>]"},
      {"<p id=x>1</p><p id=xy>2</p><p id=X>3</p><p id=x>4</p>", "#x",
       R"([<p id="x">1</p>, <p id="x">4</p>])"},
      {"<b class=tag>1</b><b class=' a  tag\n'>2</b><b class=tags>3</b><b class=TAG>4</b>", ".tag",
       "[<b class=\"tag\">1</b>, <b class=\" a  tag\n\">2</b>]"},
      {"<i class='a b'>1</i><i class=a>2</i><i class='b a'>3</i>", ".a.b",
       R"([<i class="a b">1</i>, <i class="b a">3</i>])"},
      {"<div class=intro id=x>1</div><div class=intro>2</div><p class=intro id=x>3</p>",
       "div.intro#x", R"([<div class="intro" id="x">1</div>])"},
      // Nested matches: the outer one first, each once.
      {"<div class=intro>1<div class=intro>2</div></div>", ".intro",
       R"([<div class="intro">1<div class="intro">2</div></div>, <div class="intro">2</div>])"},
      {"<div class=indent><div class=indent><span><span><a "
       "class=tag>A</a></span></span></div></div>",
       ".indent span .tag", R"([<a class="tag">A</a>])"},
      // Descendants at any depth, but the ancestors in the selector's order.
      {"<div class=indent><p><span><b><a class=tag>A</a></b></span></p></div><span><a "
       "class=tag>B</a></span>",
       ".indent span .tag", R"([<a class="tag">A</a>])"},
      {"<span><div class=indent><a class=tag>A</a></div></span>", ".indent span .tag", "[]"},
      {"<span class=indent><a class=tag>A</a></span>", ".indent span .tag", "[]"},
      {"<div><p>1</p><div><p>2</p></div></div>", "div div p", "[<p>2</p>]"},
      // A template is an element, but its contents are not part of the page.
      {"<template><p class=t>1</p></template><p class=t>2</p>", ".t", R"([<p class="t">2</p>])"},
      {"<template id=t><p>1</p></template>", "#t", R"([<template id="t"><p>1</p></template>])"},
      {"<svg><clipPath/></svg>", "clipPath", "[<clipPath></clipPath>]"},
      {"<svg><clipPath/></svg>", "clippath", "[]"},
      {"", "html", "[<html><head></head><body></body></html>]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selected(c.input, c.selector), c.expected) << c.selector << " in " << c.input;
  }
}

TEST(Select, RefusesSelectorsOutsideTypesIdsAndClasses) {
  static const std::string_view selectors[] = {
      "",     "  ",       "#",       ".",       "div#",          "div.",
      "#a.",  "p#a div#", "div > p", "a[href]", "p:first-child", "*",
      "a, b", "#a p.b+i", "p.-a\\:b"};
  const HtmlDocument document("<p id=a class=a>x</p>");
  for (const std::string_view selector : selectors) {
    EXPECT_THROW(document.select(selector), std::invalid_argument) << selector;
  }
}

TEST(HtmlDocument, ParsesSelectsWritesAndFreesDeeplyNestedMarkup) {
  const HtmlDocument document(deeply_nested("x"));
  const std::string text = markup(document.select("#deep").at(0));
  EXPECT_EQ(text.size(), std::string_view(R"(<div id="deep"></div>x)").size() +
                             nesting_depth * std::string_view("<span></span>").size());
  EXPECT_EQ(document.select("#deep span span span").size(), nesting_depth - 2u);
}

TEST(HtmlDocument, AcceptsAnyBytes) {
  std::string bytes;
  for (int i = 0; i < 4096; ++i) bytes += static_cast<char>((i * 7919) % 256);
  bytes += "<title>T</title>";
  const HtmlDocument document(bytes);
  EXPECT_EQ(document.select("title").size(), 1u);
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
      EXPECT_NE(std::string_view(error.what()).find("malformed"), std::string_view::npos)
          << html << ": " << error.what();
    }
    // The jump out of the parser left this thread as it found it.
    const HtmlDocument next("<title>T</title><table><svg><desc></desc></svg></table>");
    EXPECT_EQ(next.select("svg desc").size(), 1u) << html;
  }
}

// The window parses on a worker thread while other threads run on.
TEST(HtmlDocument, GivesUpOnSeveralThreadsAtOnce) {
  constexpr int rounds = 50;
  int gave_up[2] = {};
  std::vector<std::thread> threads;
  for (int& count : gave_up) {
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
    EXPECT_EQ(count, rounds * static_cast<int>(std::size(markup_the_parser_gives_up_on)));
  }
}

TEST(HtmlDocumentDeathTest, LeavesAnAbortOutsideAParseToEndTheProgram) {
  EXPECT_EXIT(
      {
        const HtmlDocument document("<p>x</p>");
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
}

}  // namespace
}  // namespace quorvel
