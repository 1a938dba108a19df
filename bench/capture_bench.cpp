// Times what follows the extraction: formatting a record, and a whole capture of a saved page
// as the command line runs it (read, clean, parse, write), into a scratch folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench/large_page.h"
#include "book/book_parse.h"
#include "cli/cli_app.h"
#include "ris/ris_write.h"

namespace {

using quorvel::bench::large_page;

void BM_FormatRisRecord(benchmark::State& state) {
  const quorvel::BookRecord record = quorvel::book_parse(large_page()).record;
  for (auto _ : state) {
    const std::string ris = quorvel::format_ris_record(record);
    benchmark::DoNotOptimize(ris.data());
  }
}
BENCHMARK(BM_FormatRisRecord);

/// A folder of its own under the system's temporary folder, holding the large page.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvel2ris-bench-" + std::to_string(std::random_device()()))) {
    std::filesystem::create_directories(path_ / "records");
    std::ofstream(path_ / "page.html", std::ios::binary) << large_page();
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::filesystem::path page() const { return path_ / "page.html"; }
  std::filesystem::path records() const { return path_ / "records"; }

 private:
  std::filesystem::path path_;
};

// Each capture appends to the same file; it is emptied outside the timing now and then so that
// it stays small, as a reader's file does.
void BM_HtmlCapture(benchmark::State& state) {
  const ScratchFolder folder;
  const std::vector<std::string> args = {"quorvel2ris", "-o", folder.records().string(), "--html",
                                         folder.page().string()};
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  for (auto _ : state) {
    if (quorvel::run_cli(args, {in, out, err}) != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
    state.PauseTiming();
    out.str("");
    if (state.iterations() % 64 == 0)
      std::filesystem::remove_all(folder.records() / "三体（典藏版）.ris");
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HtmlCapture)->Unit(benchmark::kMicrosecond);

}  // namespace
