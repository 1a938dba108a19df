// Times one append to a file that already holds 10,000 records: the writer reads the file to
// repair a torn end and to warn of a record already there, and that must stay quick.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench/large_page.h"
#include "book/book_parse.h"
#include "ris/ris_write.h"

namespace {

void BM_RisWriteTo10000Records(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("quorvel2ris-bench-write-" + std::to_string(std::random_device()()));
  std::filesystem::create_directories(folder);
  // Records as the large page gives them (an abstract of some 1,500 characters), each with its
  // own ISBN, so that no earlier one matches.
  quorvel::BookRecord record = quorvel::book_parse(quorvel::bench::large_page()).record;
  const std::filesystem::path file = folder / "shelf.ris";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 10'000; ++i) {
      record.isbn = "978" + std::to_string(1'000'000'000 + i);
      out << quorvel::format_ris_record(record);
    }
  }
  const auto full_size = std::filesystem::file_size(file);
  record.isbn = "9780000000000";
  for (auto _ : state) {
    const quorvel::RisWritten written =
        quorvel::ris_write(record, (folder / "").string(), std::string("shelf"));
    benchmark::DoNotOptimize(written);
    state.PauseTiming();
    std::filesystem::resize_file(file, full_size);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(full_size) / 1e6;
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_RisWriteTo10000Records)->Unit(benchmark::kMicrosecond);

}  // namespace
