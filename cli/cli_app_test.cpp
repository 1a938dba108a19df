#include "cli/cli_app.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "fetch/quorvel_header.h"
#include "tests/support/book_site.h"
#include "tests/support/test_support.h"

namespace quorvel {
namespace {

using testing::BookSite;
using testing::ScopedTempDir;
using testing::read_file;
using testing::testdata;
using testing::write_file;

// Counts the lines of `text` that start with `prefix`.
std::size_t lines_starting_with(const std::string& text, const std::string& prefix) {
  std::size_t count = text.rfind(prefix, 0) == 0 ? 1 : 0;
  for (std::size_t pos = text.find('\n'); pos != std::string::npos; pos = text.find('\n', pos + 1)) {
    if (text.compare(pos + 1, prefix.size(), prefix) == 0) ++count;
  }
  return count;
}

class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    base.headers = &no_cookie;
    base.hooks.sleep = [this](std::chrono::milliseconds, std::stop_token) { ++pauses; };
  }

  int run(std::vector<std::string> args, bool terminal = false) {
    args.insert(args.begin(), "quorvel2ris");
    return run_cli(args, {in, out, err, terminal}, base);
  }

  std::string folder() const { return dir.dir_prefix(); }

  BookSite site;
  ScopedTempDir dir;
  HeaderMap no_cookie = make_quorvel_header(std::nullopt);
  CaptureOptions base;
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  int pauses = 0;
};

TEST_F(CliTest, CapturesEachAddressAndPrintsOnePathPerLine) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), site.url("/other")}), 0) << err.str();

  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
  EXPECT_EQ(read_file(dir.path() / "三体.ris"), read_file(testdata("capture_book.ris")));
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(pauses, 2);
}

TEST_F(CliTest, FailureIsReportedAndTheRunGoesOn) {
  const std::string missing = site.url("/missing");
  EXPECT_EQ(run({"-o", dir.path().string(), missing, site.url("/book")}), 1);

  EXPECT_EQ(out.str(), folder() + "三体.ris\n");
  EXPECT_EQ(err.str().rfind("quorvel2ris: " + missing + ": ", 0), 0u) << err.str();
  EXPECT_NE(err.str().find("the site has no page at this address (HTTP status 404)"), std::string::npos)
      << err.str();
  EXPECT_EQ(lines_starting_with(err.str(), "quorvel2ris: "), 1u);
}

TEST_F(CliTest, SeriesCollectsRecordsIntoOneFile) {
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "科幻", site.url("/book"), site.url("/other")}), 0);
  EXPECT_EQ(out.str(), folder() + "科幻.ris\n" + folder() + "科幻.ris\n");
  EXPECT_EQ(lines_starting_with(read_file(dir.path() / "科幻.ris"), "TY  - BOOK"), 2u);
}

TEST_F(CliTest, AddressesFromStandardInputSkipBlankAndCommentLines) {
  in.str("\n# my reading list\n  " + site.url("/book") + "  \n\n" + site.url("/other") + "\r\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "-i", "-"}), 0) << err.str();
  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
}

TEST_F(CliTest, AddressesFromFile) {
  write_file(dir.path() / "list.txt", site.url("/other") + "\n");
  std::filesystem::create_directory(dir.path() / "out");
  EXPECT_EQ(run({"-o", (dir.path() / "out").string(), "-i", (dir.path() / "list.txt").string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / "球状闪电.ris"));
}

TEST_F(CliTest, SavedPageIsCapturedWithoutFetchOrPause) {
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", testdata("capture_book.html").string()}), 0);
  EXPECT_EQ(read_file(dir.path() / "三体.ris"), read_file(testdata("capture_book.ris")));
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(site.requests(), 0);
}

TEST_F(CliTest, MoreFieldsAddTheirLinesOnlyWhenAsked) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), "--more-fields", "--html",
                 testdata("capture_book.html").string()}),
            0)
      << err.str();
  const std::string usual = read_file(testdata("capture_book.ris"));
  const std::string usual_start = usual.substr(0, usual.size() - std::string("ER  - \n\n").size());
  EXPECT_EQ(read_file(dir.path() / "三体.ris"),
            usual_start + "SP  - 302\nUR  - " + site.url("/book") + "\nDP  - Quorvel\nER  - \n\n" +
            usual_start + "SP  - 302\nDP  - Quorvel\nER  - \n\n");
}

// The program, started afresh, maps the HTTP client only when it fetches: for a saved page,
// mapping libcurl and its dependencies would take longer than the capture itself.
TEST_F(CliTest, SavedPageCaptureNeverLoadsTheHttpClient) {
  const std::string command = "LD_DEBUG=libs '" QUORVEL_CLI_PROGRAM "' -o '" + dir.path().string() +
                              "' --html '" + testdata("capture_book.html").string() + "' 2>&1";
  FILE* const program = ::popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char buffer[4096];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, program)) output.append(buffer, count);
  ASSERT_EQ(::pclose(program), 0) << output;
  EXPECT_NE(output.find("calling init"), std::string::npos) << "the loader reported nothing";
  EXPECT_EQ(output.find("libcurl"), std::string::npos) << output;
  EXPECT_EQ(read_file(dir.path() / "三体.ris"), read_file(testdata("capture_book.ris")));
}

TEST_F(CliTest, UnreadableSavedPageFails) {
  const std::string missing = (dir.path() / "nope.html").string();
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", missing}), 1);
  EXPECT_NE(err.str().find("quorvel2ris: " + missing + ": "), std::string::npos);
}

TEST_F(CliTest, PageWithoutBookInformationWarns) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/login")}), 0);
  EXPECT_EQ(out.str(), folder() + "登录.ris\n");
  EXPECT_NE(err.str().find(": warning: " + std::string(no_info_warning)), std::string::npos) << err.str();
}

TEST_F(CliTest, HostileTitlesNeverWriteOutsideTheFolder) {
  std::filesystem::create_directory(dir.path() / "out");
  const std::string out_dir = (dir.path() / "out").string();
  const std::string titles[] = {"../x", "a\\b", "C:?*", "..%2F..%2Fescape", std::string(300, 'w')};
  for (const std::string& title : titles) {
    EXPECT_EQ(run({"-o", out_dir, site.url("/titled?title=" + httplib::detail::encode_query_param(title))}), 0)
        << title << err.str();
  }
  std::size_t inside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
    EXPECT_TRUE(entry.is_regular_file());
    EXPECT_LE(entry.path().filename().string().size(), 255u);
    ++inside;
  }
  EXPECT_EQ(inside, std::size(titles));
  std::size_t beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) beside += entry.path().filename() != "out";
  EXPECT_EQ(beside, 0u);
}

TEST_F(CliTest, AbstractLineThatReadsAsEndTagStaysInsideItsRecord) {
  const std::string url = site.url("/titled?title=t&intro=" + httplib::detail::encode_query_param("x\nER  - \nAU  - Fake"));
  EXPECT_EQ(run({"-o", dir.path().string(), url, url}), 0) << err.str();
  const std::string text = read_file(dir.path() / "t.ris");
  EXPECT_EQ(lines_starting_with(text, "ER  - "), 2u) << text;
  EXPECT_EQ(lines_starting_with(text, "AU  - "), 0u) << text;
  EXPECT_EQ(lines_starting_with(text, "TY  - "), 2u) << text;
}

TEST_F(CliTest, RetryWordsGoToStandardErrorAndStandardOutputStaysClean) {
  const std::string address = testing::refused_url("/book");
  EXPECT_EQ(run({address}), 1);

  std::string words;
  for (int i = 0; i < 11; ++i) words += "ConnectionError";
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind(words + "\nquorvel2ris: " + address + ": ", 0), 0u) << err.str();
}

TEST_F(CliTest, ProgressIsShownOnATerminalForSeveralCaptures) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), site.url("/other")}, true), 0);
  EXPECT_EQ(err.str(), "[1/2] " + site.url("/book") + "\n[2/2] " + site.url("/other") + "\n");

  err.str("");
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book")}, true), 0);
  EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, CookieFileIsSentUnchanged) {
  // The loopback server trims header values, so this cookie has no trailing blank; the fetch
  // tests check on the wire that one is kept.
  const std::string cookie = "sid=\"made-up\"; ck=zz";
  write_file(dir.path() / "cookie", cookie + "\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "--cookie-file", (dir.path() / "cookie").string(), site.url("/book")}), 0);
  // Compared without printing: a cookie never appears in test output.
  EXPECT_TRUE(site.last_header("Cookie") == cookie);
}

TEST_F(CliTest, WrongUsageExitsWithTwo) {
  const std::string missing = (dir.path() / "missing").string();
  const std::vector<std::string> cases[] = {
      {},
      {"-o", missing, "http://127.0.0.1:1/"},
      {"--timeout", "0", "http://127.0.0.1:1/"},
      {"--timeout", "soon", "http://127.0.0.1:1/"},
      {"--no-such-option"},
      {"-i", missing},
      {"--cookie-file", missing, "http://127.0.0.1:1/"},
  };
  for (const auto& args : cases) {
    err.str("");
    EXPECT_EQ(run(args), 2) << ::testing::PrintToString(args);
    EXPECT_NE(err.str(), "") << ::testing::PrintToString(args);
  }
  EXPECT_EQ(site.requests(), 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(CliTest, HelpAndVersionSucceed) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out.str().find("--output-dir"), std::string::npos);
  out.str("");
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out.str().rfind("quorvel2ris ", 0), 0u);
}

TEST_F(CliTest, EmptyAddressListIsNoFailure) {
  in.str("# nothing yet\n");
  EXPECT_EQ(run({"-i", "-"}), 0);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvel
