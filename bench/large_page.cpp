/*
 * Grows the fixture's book page to catalogue size by splicing generated markup in front of its
 * sidebar. The result is built on the first call and kept for the life of the process, so callers
 * share one string, and a fixture that cannot be read or has no sidebar shows up as an exception
 * from that call. The filler depends on loop counters and a size alone, so every run measures the
 * same bytes.
 */
#include "bench/large_page.h"

#include <filesystem>
#include <stdexcept>

#include "text/file_read.h"

namespace quorvel::bench {
namespace {

// Turns a read failure into an exception that names the fixture, keeping the reader's own reason
// after it.
std::string read_fixture(const std::string& name) {
  try {
    return read_file(std::filesystem::path(QUORVEL_TESTDATA_DIR) / name);
  } catch (const FileReadError& e) {
    throw std::runtime_error("cannot read the fixture " + name + ": " + e.what());
  }
}

// Markup of the kinds that fill a real book page around the book's own blocks: reviews,
// comments, lists of related books, a large inline script. None of it matches the selectors
// of the extraction.
std::string unrelated_markup(std::size_t size) {
  std::string text = "<script type=\"text/javascript\">\n";
  // A script's content is raw text to an HTML parser, so the "<" and "&&" in these lines open no
  // tag and start no character reference.
  for (int i = 0; i < 300; ++i) {
    text += "  Do.add('dialog', {path: '/js/dialog_" + std::to_string(i) +
            ".js', type: 'js', requires: ['jquery'] }); if (a < b && b > c) { x++; }\n";
  }
  text += "</script>\n<div class=\"reviews mod\">\n";
  // The size is a minimum in bytes, script included: it is tested before each round, so the last
  // block runs past it, and a size smaller than the script gives no reviews at all.
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    // The counter keeps ids and links distinct from block to block. The day in the content
    // attribute cycles from 1 to 9 to stay one digit after the "0": i = 12 gives 12 % 9 + 1 = 4,
    // so "2023-05-04".
    text +=
        "<div class=\"review-item\" id=\"review-" + n +
        "\">\n"
        "  <header class=\"main-hd\">\n"
        "    <a href=\"https://www.example/people/" +
        n +
        "/\" class=\"avator\">"
        "<img width=\"24\" height=\"24\" src=\"https://img.example/u" +
        n +
        ".jpg\"></a>\n"
        "    <a href=\"https://www.example/people/" +
        n + "/\" class=\"name\">读者" + n +
        "</a>\n"
        "    <span class=\"allstar40 main-title-rating\" title=\"推荐\"></span>\n"
        "    <span content=\"2023-05-0" +
        std::to_string(i % 9 + 1) +
        "\" class=\"main-meta\">2023-05-01</span>\n"
        "  </header>\n"
        "  <div class=\"main-bd\">\n"
        "    <h2><a href=\"https://book.example/review/" +
        n + "/\">读后感之" + n +
        "</a></h2>\n"
        "    <div class=\"review-short\" data-rid=\"" +
        n +
        "\">\n"
        "      <div class=\"short-content\">\n"
        "        这本书的想象力令人惊叹，从文化大革命写到宇宙文明的黑暗森林，&nbsp;节奏紧凑 &amp; "
        "情节曲折……\n"
        "        &nbsp;(<a href=\"javascript:;\" id=\"toggle-" +
        n +
        "\" class=\"unfold\">展开</a>)\n"
        "      </div>\n"
        "    </div>\n"
        "    <div class=\"action\"><a href=\"javascript:;\" class=\"action-btn up\" title=\"有用\">"
        "<img src=\"https://img.example/up.png\"><span id=\"r-useful_count-" +
        n + "\">" + n +
        "</span></a></div>\n"
        "  </div>\n"
        "</div>\n"
        "<ul class=\"comment-list\"><li class=\"comment-item\" data-cid=\"" +
        n +
        "\">"
        "<div class=\"comment\"><h3><span class=\"comment-vote\"><span "
        "class=\"vote-count\">3</span>"
        "<a href=\"javascript:;\" class=\"j a_show_login\">有用</a></span>"
        "<span class=\"comment-info\"><a href=\"https://www.example/people/c" +
        n +
        "/\">书友</a>"
        "<span class=\"user-stars allstar50 rating\" title=\"力荐\"></span>"
        "<span>2023-06-01</span></span></h3>"
        "<p class=\"comment-content\"><span class=\"short\">好看！</span></p></div></li></ul>\n"
        "<dl><dt><a href=\"https://book.example/subject/" +
        n +
        "/\"><img class=\"m_sub_img\" "
        "src=\"https://img.example/s" +
        n + ".jpg\"/></a></dt><dd><a href=\"https://book.example/subject/" + n + "/\">相关图书 " +
        n + "</a></dd></dl>\n";
  }
  // Closes the reviews container opened after the script. Each block balances its own tags, so the
  // sidebar that follows does not end up nested in the filler.
  text += "</div>\n";
  return text;
}

}  // namespace

const std::string& large_page() {
  // If the lambda throws, the static stays uninitialised and the next call tries again.
  static const std::string page = [] {
    std::string text = read_fixture("book_page.html");
    // An exact match on the tag's text: a fixture whose sidebar gains another attribute or class
    // would no longer be found.
    const std::size_t sidebar = text.find("<div class=\"aside\">");
    if (sidebar == std::string::npos) throw std::runtime_error("the fixture has no sidebar");
    text.insert(sidebar, unrelated_markup(146'000));
    return text;
  }();
  return page;
}

}  // namespace quorvel::bench
