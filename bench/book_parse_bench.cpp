// Times the extraction of a book record from a catalogue-sized page against gumbo's bare parse
// of the same page: what the extraction adds (selection and the walks of the selected elements)
// should stay well under a fifth of the parse. The guard before the parse is timed too, on that
// page and on a hostile one, where its time must grow with the page alone.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <string>
#include <string_view>
#include <vector>

#include "bench/large_page.h"
#include "book/book_parse.h"
#include "html/html_document.h"
#include "html/html_select.h"
#include "html/html_walk.h"
#include "html/page_guard.h"

namespace {

using quorvel::bench::large_page;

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
void BM_GumboParse(benchmark::State& state) { parse_with_gumbo(state, kGumboDefaultOptions); }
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

// The selection and the text of the selected elements alone, on a page parsed once.
void BM_SelectAndRead(benchmark::State& state) {
  const quorvel::HtmlDocument document(large_page());
  for (auto _ : state) {
    for (const char* selector : {"title", "#info", ".indent span .tag", "#link-report .intro"}) {
      for (const quorvel::HtmlElement element : quorvel::select(document, selector)) {
        const std::string text = quorvel::element_text(element);
        benchmark::DoNotOptimize(text.data());
      }
    }
  }
}
BENCHMARK(BM_SelectAndRead)->Unit(benchmark::kMicrosecond);

// The whole extraction: parse, select, the walks of the information block, tags and
// introduction, and the values made text.
void BM_BookParse(benchmark::State& state) {
  const std::string& page = large_page();
  if (quorvel::book_parse(page).record.title != "三体（典藏版）") {
    state.SkipWithError("the page did not give the fixture's record");
    return;
  }
  for (auto _ : state) {
    quorvel::BookRecord record = quorvel::book_parse(page).record;
    benchmark::DoNotOptimize(record);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_BookParse)->Unit(benchmark::kMicrosecond);

// The guard before the parse, on the catalogue-sized page.
void BM_PageGuard(benchmark::State& state) {
  const std::string& page = large_page();
  for (auto _ : state) quorvel::refuse_hostile_page(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageGuard)->Unit(benchmark::kMicrosecond);

// The guard on a hostile page: one <b> with an attribute of the argument's size, which 9,000
// paragraphs have the parser open again. Linear in the page, the time per byte stays the same
// whatever the attribute's size.
void BM_PageGuardReopeningALongAttribute(benchmark::State& state) {
  const auto attribute = static_cast<std::size_t>(state.range(0));
  std::string page = "<p><b x=\"" + std::string(attribute, 'a') + "\"></p>";
  for (int paragraph = 0; paragraph < 9000; ++paragraph) page += "<p>x</p>";
  for (auto _ : state) quorvel::refuse_hostile_page(page);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page.size()));
}
BENCHMARK(BM_PageGuardReopeningALongAttribute)
    ->Arg(1 << 10)
    ->Arg(1 << 16)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
