// Times the forming of one record in each format, and one record added to a CSL-JSON file of
// 10,000 items: that file is read, checked and rewritten whole at every capture, and that must
// stay quick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/large_page.h"
#include "book/book_parse.h"
#include "formats/bibtex_format.h"
#include "formats/csl_json_format.h"
#include "formats/output_format.h"
#include "ris/ris_format.h"

namespace {

// The page is parsed on the first call and the record kept; later calls get the same object by
// const reference, so a benchmark that needs to change a field must take a copy first.
const quorvel::BookRecord& large_record() {
  static const quorvel::BookRecord record =
      quorvel::book_parse(quorvel::bench::large_page()).record;
  return record;
}

void BM_FormatRecord(benchmark::State& state) {
  // The argument is cast straight to the enumeration, so the range registered below has to follow
  // the enumerators' values. The switch has no default: a value without a case would time an empty
  // loop.
  const auto format = static_cast<quorvel::OutputFormat>(state.range(0));
  for (auto _ : state) {
    switch (format) {
      case quorvel::OutputFormat::ris:
        benchmark::DoNotOptimize(quorvel::ris_record(large_record()));
        break;
      case quorvel::OutputFormat::bibtex:
        benchmark::DoNotOptimize(quorvel::bibtex_record(large_record()));
        break;
      case quorvel::OutputFormat::csl_json:
        benchmark::DoNotOptimize(quorvel::csl_json_record(large_record()));
        break;
    }
  }
  state.SetLabel(std::string(quorvel::output_format_name(format)));
}
BENCHMARK(BM_FormatRecord)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Builds the file from one record that differs only in its ISBN, then times a single addition to
// it, putting the file back between iterations.
void BM_CslJsonWriteTo10000Items(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvel2ris-bench-json-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  quorvel::BookRecord record = large_record();
  const std::filesystem::path file = folder / "shelf.json";
  std::string items = "[\n";
  for (int i = 0; i < 10'000; ++i) {
    // Thirteen digits, each different: i = 0 gives 9781000000000 and i = 9,999 gives
    // 9781000009999.
    record.isbn = "978" + std::to_string(1'000'000'000 + i);
    items += (i == 0 ? "" : ",\n") + quorvel::csl_json_record(record).text;
  }
  items += "\n]\n";
  std::ofstream(file, std::ios::binary) << items;
  // Below the whole range written above, so the added record shares its ISBN with no item in the
  // file.
  record.isbn = "9780000000000";
  for (auto _ : state) {
    const quorvel::RisWritten written =
        quorvel::write_record(quorvel::OutputFormat::csl_json, record, (folder / "").string(),
                              std::string("shelf"), quorvel::RecordFields::core, {});
    benchmark::DoNotOptimize(written);
    state.PauseTiming();
    // Without this the file would grow by a record per iteration and later ones would time a
    // longer file. The stream is a temporary, closed at the end of the statement, so the bytes are
    // handed over before timing resumes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << items;
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(items.size()) / 1e6;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_CslJsonWriteTo10000Items)->Unit(benchmark::kMillisecond);

}  // namespace
