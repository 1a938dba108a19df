// Times the extraction of a book record from a catalogue-sized page against gumbo's bare parse
// of the same page: what the extraction adds (selection, markup, cutting, patterns) should stay
// well under a fifth of the parse.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_parse.h"
#include "book/html_markup.h"
#include "book/list_text.h"

namespace {

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_TESTDATA_DIR) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the fixture " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Markup of the kinds that fill a real book page around the book's own blocks: reviews,
// comments, lists of related books, a large inline script. None of it matches the selectors
// of the extraction.
std::string unrelated_markup(std::size_t size) {
  std::string text = "<script type=\"text/javascript\">\n";
  for (int i = 0; i < 300; ++i) {
    text += "  Do.add('dialog', {path: '/js/dialog_" + std::to_string(i) +
            ".js', type: 'js', requires: ['jquery'] }); if (a < b && b > c) { x++; }\n";
  }
  text += "</script>\n<div class=\"reviews mod\">\n";
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text +=
        "<div class=\"review-item\" id=\"review-" + n + "\">\n"
        "  <header class=\"main-hd\">\n"
        "    <a href=\"https://www.example/people/" + n + "/\" class=\"avator\">"
        "<img width=\"24\" height=\"24\" src=\"https://img.example/u" + n + ".jpg\"></a>\n"
        "    <a href=\"https://www.example/people/" + n + "/\" class=\"name\">读者" + n + "</a>\n"
        "    <span class=\"allstar40 main-title-rating\" title=\"推荐\"></span>\n"
        "    <span content=\"2023-05-0" + std::to_string(i % 9 + 1) + "\" class=\"main-meta\">2023-05-01</span>\n"
        "  </header>\n"
        "  <div class=\"main-bd\">\n"
        "    <h2><a href=\"https://book.example/review/" + n + "/\">读后感之" + n + "</a></h2>\n"
        "    <div class=\"review-short\" data-rid=\"" + n + "\">\n"
        "      <div class=\"short-content\">\n"
        "        这本书的想象力令人惊叹，从文化大革命写到宇宙文明的黑暗森林，&nbsp;节奏紧凑 &amp; 情节曲折……\n"
        "        &nbsp;(<a href=\"javascript:;\" id=\"toggle-" + n + "\" class=\"unfold\">展开</a>)\n"
        "      </div>\n"
        "    </div>\n"
        "    <div class=\"action\"><a href=\"javascript:;\" class=\"action-btn up\" title=\"有用\">"
        "<img src=\"https://img.example/up.png\"><span id=\"r-useful_count-" + n + "\">" + n +
        "</span></a></div>\n"
        "  </div>\n"
        "</div>\n"
        "<ul class=\"comment-list\"><li class=\"comment-item\" data-cid=\"" + n + "\">"
        "<div class=\"comment\"><h3><span class=\"comment-vote\"><span class=\"vote-count\">3</span>"
        "<a href=\"javascript:;\" class=\"j a_show_login\">有用</a></span>"
        "<span class=\"comment-info\"><a href=\"https://www.example/people/c" + n + "/\">书友</a>"
        "<span class=\"user-stars allstar50 rating\" title=\"力荐\"></span>"
        "<span>2023-06-01</span></span></h3>"
        "<p class=\"comment-content\"><span class=\"short\">好看！</span></p></div></li></ul>\n"
        "<dl><dt><a href=\"https://book.example/subject/" + n + "/\"><img class=\"m_sub_img\" "
        "src=\"https://img.example/s" + n + ".jpg\"/></a></dt><dd><a href=\"https://book.example/subject/" +
        n + "/\">相关图书 " + n + "</a></dd></dl>\n";
  }
  text += "</div>\n";
  return text;
}

// The fixture page with about 140 KB of unrelated markup before its sidebar.
const std::string& large_page() {
  static const std::string page = [] {
    std::string text = read_fixture("book_page.html");
    const std::size_t sidebar = text.find("<div class=\"aside\">");
    if (sidebar == std::string::npos) throw std::runtime_error("the fixture has no sidebar");
    text.insert(sidebar, unrelated_markup(140'000));
    return text;
  }();
  return page;
}

void parse_with_gumbo(benchmark::State& state, const GumboOptions& options) {
  const std::string& page = large_page();
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
  state.counters["page_kB"] = static_cast<double>(page.size()) / 1000;
}

// gumbo as it comes, recording parse errors.
void BM_GumboParse(benchmark::State& state) {
  parse_with_gumbo(state, kGumboDefaultOptions);
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMicrosecond);

// gumbo as the extraction runs it: no parse errors recorded.
void BM_GumboParseWithoutErrors(benchmark::State& state) {
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  parse_with_gumbo(state, options);
}
BENCHMARK(BM_GumboParseWithoutErrors)->Unit(benchmark::kMicrosecond);

// The same parse, with the tree's blocks tracked so that it is freed without recursion.
void BM_HtmlDocument(benchmark::State& state) {
  const std::string& page = large_page();
  for (auto _ : state) {
    const quorvel::HtmlDocument document(page);
    benchmark::DoNotOptimize(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_HtmlDocument)->Unit(benchmark::kMicrosecond);

// The selection and the markup of the selected elements alone, on a page parsed once.
void BM_SelectAndMarkup(benchmark::State& state) {
  const quorvel::HtmlDocument document(large_page());
  for (auto _ : state) {
    for (const char* selector : {"title", "#info", ".indent span .tag", ".intro"}) {
      const std::string text = quorvel::markup_list_text(document.select(selector));
      benchmark::DoNotOptimize(text.data());
    }
  }
}
BENCHMARK(BM_SelectAndMarkup)->Unit(benchmark::kMicrosecond);

// The whole extraction: parse, select, markup, cut, patterns.
void BM_BookParse(benchmark::State& state) {
  const quorvel::PageResult page = large_page();
  if (quorvel::book_parse(page).title != "三体（典藏版）") {
    state.SkipWithError("the page did not give the fixture's record");
    return;
  }
  for (auto _ : state) {
    quorvel::book_info_dict record = quorvel::book_parse(page);
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}
BENCHMARK(BM_BookParse)->Unit(benchmark::kMicrosecond);

void BM_ListText(benchmark::State& state) {
  const std::vector<std::string_view> names = {"中国科幻基石丛书", "O'Brien", "say \"hi\"",
                                               "tab\there", R"(back\slash)"};
  for (auto _ : state) {
    const std::string text = quorvel::list_text(names);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_ListText);

}  // namespace
