/*
 * Parses small pages and checks which elements select() and head_elements() pick from them. The
 * select() cases go through selected(), which joins the markup of the matches into one string, so
 * a single comparison covers which elements match, their order and that none comes twice. Expected
 * strings are in the spelling markup() gives, with double quotes around attribute values, however
 * the input wrote them. Selectors outside the grammar must throw.
 */
#include "html/html_select.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "html/html_test_pages.h"

namespace quorvel {
namespace {

using testing::selected;

TEST(HeadElements, FindsElementsOfOneTypeDirectlyInTheHead) {
  // The upper-case META must be found by "meta", while the meta and the link in the body must be
  // left out: hence two metas and one link below.
  const HtmlDocument document(
      "<html><head><META property=og:url content='/o'><title>T</title><link rel=canonical href=/c>"
      "<meta name=a></head><body><meta property=b><div><link rel=x></div></body></html>");
  const std::vector<HtmlElement> metas = head_elements(document, "meta");
  // Stops the test on a wrong count, since the lines below index metas[0] and metas[1].
  ASSERT_EQ(metas.size(), 2u);
  EXPECT_STREQ(attribute(metas[0], "content"), "/o");
  // An absent attribute reads as a null pointer, not as an empty string.
  EXPECT_EQ(attribute(metas[0], "name"), nullptr);
  EXPECT_STREQ(attribute(metas[1], "name"), "a");
  EXPECT_EQ(head_elements(document, "link").size(), 1u);
  EXPECT_TRUE(head_elements(HtmlDocument(""), "meta").empty());
}

TEST(Select, FindsElementsInDocumentOrderEachOnce) {
  // In the "div div p" row the first p has one div above it and the second has two, so only the
  // second can give each "div" an element of its own.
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
  // The rows share one assertion, so the selector and the page are printed to tell which row
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(selected(c.input, c.selector), c.expected) << c.selector << " in " << c.input;
  }
}

// Blank selectors hold no compound, and "#" or "." needs a name after it. In "p#a div#" the first
// compound is valid and matches the page, yet the bad second one must still refuse the whole
// selector.
TEST(Select, RefusesSelectorsOutsideTypesIdsAndClasses) {
  static const std::string_view selectors[] = {
      "",     "  ",       "#",       ".",       "div#",          "div.",
      "#a.",  "p#a div#", "div > p", "a[href]", "p:first-child", "*",
      "a, b", "#a p.b+i", "p.-a\\:b"};
  const HtmlDocument document("<p id=a class=a>x</p>");
  for (const std::string_view selector : selectors) {
    EXPECT_THROW(select(document, selector), std::invalid_argument) << selector;
  }
}
}  // namespace
}  // namespace quorvel
