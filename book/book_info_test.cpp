/*
 * Runs captures from page to written file, with BookSite answering the requests and a temporary
 * folder taking the records. The fixture replaces the pause and the reporting with recorders, so a
 * test can check when the pause came, and that it came once, without waiting for it. Expected
 * records are compared with files from the test data, byte for byte.
 */
#include "book/book_info.h"

#include <gtest/gtest.h>

#include <vector>

#include "book/book_parse.h"
#include "fetch/quorvel_header.h"
#include "tests/support/book_site.h"
#include "tests/support/test_support.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::BookSite;
using testing::ScopedTempDir;
using testing::read_file;
using testing::testdata;

// The options point at the fixture's own headers, and the hooks capture the fixture itself, so
// these members must stay together for as long as a capture runs.
class BookInfoTest : public ::testing::Test {
 protected:
  BookInfoTest() {
    options.headers = &headers;
    options.timeout = 2;
    // Notes the duration and returns at once. The stop token is ignored, so a test of cancelling
    // has to install its own hook.
    options.hooks.sleep = [this](std::chrono::milliseconds duration, std::stop_token) {
      sleeps.push_back(duration);
    };
    options.hooks.report = [this](std::string_view word) { reports += word; };
  }

  CaptureResult capture(const std::string& path, const std::optional<std::string>& series = std::nullopt) {
    return book_info(site.url(path), dir.dir_prefix(), series, options);
  }

  // A default-constructed iterator is the end of any listing. Only the top level is counted,
  // whatever kind of entry it holds.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
  }

  BookSite site;
  ScopedTempDir dir;
  HeaderMap headers = make_quorvel_header(std::nullopt);
  CaptureOptions options;
  std::vector<std::chrono::milliseconds> sleeps;
  std::string reports;
};

TEST_F(BookInfoTest, AppendsRecordToFileNamedAfterTitle) {
  const CaptureResult result = capture("/book");

  EXPECT_EQ(result.title, "三体");
  EXPECT_EQ(result.path, dir.path() / "三体.ris");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(read_file(result.path), read_file(testdata("capture_book.ris")));
  // The fixture leaves the pause unset, so this pins its default as well as the fact that one
  // fetch gives one pause.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{1500ms});
  EXPECT_EQ(reports, "");
}

TEST_F(BookInfoTest, SecondCaptureAppendsTheRecordAgain) {
  capture("/book");
  capture("/book");
  const std::string record = read_file(testdata("capture_book.ris"));
  EXPECT_EQ(read_file(dir.path() / "三体.ris"), record + record);
}

// The series, not the title, names the file, so books with different titles meet in it.
TEST_F(BookInfoTest, SeriesCollectsTwoBooksInOneFile) {
  const CaptureResult first = capture("/book", "科幻");
  const CaptureResult second = capture("/other", "科幻");

  EXPECT_EQ(first.path, dir.path() / "科幻.ris");
  EXPECT_EQ(second.path, first.path);
  EXPECT_EQ(second.title, "球状闪电");
  const std::string text = read_file(first.path);
  // Searching backwards from position 0 can only match at the start, so this asks whether the file
  // begins with the first record.
  EXPECT_EQ(text.rfind(read_file(testdata("capture_book.ris")), 0), 0u);
  EXPECT_NE(text.find("TI  - 球状闪电\nER  - \n\n"), std::string::npos);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(BookInfoTest, PageWithoutBookInformationIsWrittenWithWarning) {
  const CaptureResult result = capture("/login");
  EXPECT_EQ(result.title, "登录");
  EXPECT_EQ(result.warnings, std::vector<std::string>{std::string(no_info_warning)});
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "登录.ris"));
}

// The failure comes from parsing, not from fetching: book_info pauses once the read has returned
// and only then parses. The exception leaves before the write, hence one pause, one request and no
// file.
TEST_F(BookInfoTest, MissingPageFailsAfterThePauseWithoutFile) {
  EXPECT_THROW(capture("/missing"), ParseError);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{1500ms});
  EXPECT_EQ(site.requests(), 1);
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(BookInfoTest, BadAddressFailsAtOnceWithoutPauseOrFile) {
  for (const std::string address : {"", "not an address", "ftp://127.0.0.1/x"}) {
    // Calls book_info directly because capture() would turn the address into one of the site's.
    // The read throws before the pause is reached, so none is recorded.
    EXPECT_THROW(book_info(address, dir.dir_prefix(), std::nullopt, options), FetchError) << address;
  }
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(reports, "");
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(BookInfoTest, StopDuringThePauseCancelsBeforeWriting) {
  std::stop_source stop;
  options.hooks.stop = stop.get_token();
  // The stop arrives when the page is already fetched. Requesting it throws nothing by itself; the
  // real sleep, given the stopped token, is what raises the cancellation, before the record is
  // written.
  options.hooks.sleep = [&stop](std::chrono::milliseconds duration, std::stop_token token) {
    stop.request_stop();
    interruptible_sleep(duration, token);
  };
  EXPECT_THROW(capture("/book"), FetchCancelled);
  EXPECT_EQ(files_in_dir(), 0u);
}

// Skips book_info altogether, yet must give the same bytes as the fetched page in the first test.
TEST_F(BookInfoTest, SavedPageIsCapturedWithoutFetch) {
  const CaptureResult result = capture_page(read_file(testdata("capture_book.html")), dir.dir_prefix());
  EXPECT_EQ(read_file(result.path), read_file(testdata("capture_book.ris")));
  EXPECT_EQ(site.requests(), 0);
}

}  // namespace
}  // namespace quorvel
