// Times a capture of the largest real saved page of the site against gumbo's bare parse of it:
// the page-shape guard, the extraction and the write together should stay within 1.2 × the
// parse. The page is read in place from QUORVEL_REALPAGES_DIR, never copied into the project.
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "book/book_parse.h"
#include "capture/capture.h"
#include "fetch/page_charset.h"
#include "fetch/text_decode.h"
#include "html/page_guard.h"
#include "text/file_read.h"
#include "text/utf8.h"

namespace {

const std::filesystem::path real_page_file =
    std::filesystem::path(QUORVEL_REALPAGES_DIR) / "real-03.html";

// The page as a capture sees it: cleaned to UTF-8. Empty when the saved pages are not there.
const std::string& real_page() {
  static const std::string page = [] {
    try {
      return quorvel::utf8_clean(quorvel::read_file(real_page_file));
    } catch (const quorvel::FileReadError&) {
      return std::string();
    }
  }();
  return page;
}

bool have_page(benchmark::State& state) {
  if (!real_page().empty()) return true;
  state.SkipWithError(("no saved page at " + real_page_file.string()).c_str());
  return false;
}

// Turning the page's bytes into text: as they declare (the <meta> found, UTF-8 read), against
// plain UTF-8 cleaning, which is all the capture did before it looked for a declaration.
void BM_RealPageDecodedAsDeclared(benchmark::State& state) {
  if (!have_page(state)) return;
  for (auto _ : state) {
    quorvel::DecodedPage text = quorvel::decode_page(real_page(), "text/html");
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RealPageDecodedAsDeclared)->Unit(benchmark::kMicrosecond);

void BM_RealPageCleanedAsUtf8(benchmark::State& state) {
  if (!have_page(state)) return;
  for (auto _ : state) {
    std::string text = quorvel::utf8_clean(real_page());
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_RealPageCleanedAsUtf8)->Unit(benchmark::kMicrosecond);

void BM_RealPageGumboParse(benchmark::State& state) {
  if (!have_page(state)) return;
  const std::string& page = real_page();
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GumboOutput* output = gumbo_parse_with_options(&options, page.data(), page.size());
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
  }
  state.counters["page_kB"] = static_cast<double>(page.size()) / 1000;
}
// -1: gumbo as it comes, recording every parse error; 0: as the extraction runs it.
BENCHMARK(BM_RealPageGumboParse)->Arg(-1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RealPageShape(benchmark::State& state) {
  if (!have_page(state)) return;
  for (auto _ : state) {
    const quorvel::PageShape shape = quorvel::page_shape(real_page());
    benchmark::DoNotOptimize(shape);
  }
}
BENCHMARK(BM_RealPageShape)->Unit(benchmark::kMicrosecond);

void BM_RealPageDeclaredCharset(benchmark::State& state) {
  if (!have_page(state)) return;
  for (auto _ : state) {
    const std::optional<std::string> charset = quorvel::meta_charset(real_page());
    benchmark::DoNotOptimize(charset);
  }
}
BENCHMARK(BM_RealPageDeclaredCharset)->Unit(benchmark::kMicrosecond);

void BM_RealPageExtraction(benchmark::State& state) {
  if (!have_page(state)) return;
  const std::string& page = real_page();
  for (auto _ : state) {
    quorvel::BookRecord record = quorvel::book_parse(page).record;
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_RealPageExtraction)->Unit(benchmark::kMicrosecond);

// Guard, extraction and write, into a file of its own that is emptied outside the timing now
// and then, as a reader's file stays small.
void BM_RealPageCapture(benchmark::State& state) {
  if (!have_page(state)) return;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvel2ris-bench-real-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  const quorvel::DecodedPage page{real_page()};
  quorvel::CaptureSettings settings;
  settings.folder = folder;
  settings.series = "real";
  for (auto _ : state) {
    const quorvel::CaptureResult result = quorvel::capture_saved_page(page, settings);
    benchmark::DoNotOptimize(result);
    state.PauseTiming();
    if (state.iterations() % 64 == 0) std::filesystem::remove(folder / "real.ris");
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RealPageCapture)->Unit(benchmark::kMicrosecond);

}  // namespace
