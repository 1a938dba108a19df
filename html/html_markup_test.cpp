#include "html/html_markup.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "html/html_test_pages.h"

namespace quorvel {
namespace {

using namespace std::string_view_literals;
using testing::selected;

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
}  // namespace
}  // namespace quorvel
