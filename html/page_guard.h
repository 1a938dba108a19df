// A linear look at a page before the HTML parser sees it: refuses pages whose shape would make
// the parse take minutes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

/// Deepest element nesting a page may have. Real book pages nest about 30 deep and browsers stop
/// nesting at 512; the parser's time grows with the square of the depth, so the limit stays well
/// above real pages and well below the browsers' cap.
inline constexpr std::size_t max_page_depth = 256;

/// Most attributes one tag may carry; real tags carry a handful.
inline constexpr std::size_t max_tag_attributes = 1000;

/// Most formatting elements (<b>, <i>, <a>...) a page may have the parser open again after
/// another element's end closed them. Each text can reopen all of them, so a 1 MB page of a few
/// hundred open <b> tags and then short paragraphs took 48 s and 8 GB; real pages reopen a few.
inline constexpr std::size_t max_reopened_elements = 10000;

/// Most elements (start tags) a page may have. Real book pages have a few thousand; the
/// parser's time and memory grow with the count (a 56 MB page of 4 million took 17 s and 1.7 GB).
inline constexpr std::size_t max_page_elements = 200000;

/// How a page is built, as far as the parser's time goes.
struct PageShape {
  std::size_t depth = 0;       // deepest nesting of elements, counted up to max_page_depth + 1
  std::size_t attributes = 0;  // most attributes on one tag, counted up to max_tag_attributes + 1
  std::size_t reopened = 0;    // formatting elements opened again, up to max_reopened_elements + 1
  std::size_t elements = 0;    // start tags, counted up to max_page_elements + 1
};

/// The shape of `html`. Nesting is counted as an HTML parser builds it, roughly (end tags out of
/// scope ignored, "<p>" and "<li>" closing their namesakes, formatting elements opened again,
/// SVG and MathML with their own rules), and where the rules are too many to follow, deeper:
/// the text of scripts and other raw-text elements also counts as markup. Takes time linear in
/// the page's length, bar a factor of at most max_page_depth for formatting elements opened
/// again.
PageShape page_shape(std::string_view html);

/// Throws ParseError (html/parse_error.h) when `html` nests elements deeper than max_page_depth,
/// has a tag with more than max_tag_attributes attributes, more than max_page_elements elements,
/// or would have the parser open more than max_reopened_elements formatting elements again
/// (see page_shape).
void refuse_hostile_page(std::string_view html);

}  // namespace quorvel
