/*
 * Runs the command line in process through run_cli, with string streams for its input, output and
 * errors, a local site for the pages and a temporary folder for the records. The tests then
 * compare the exit status, both outputs, the files written and the requests the site saw. The
 * fixture counts the pauses between fetches instead of waiting and keeps the configuration folder
 * inside the temporary one. Two tests start the built program itself, because the libraries a
 * process loads and a signal during its write cannot be seen from within the test.
 */
#include "cli/cli_app.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "platform/platform.h"
#include "ris/ris_write.h"
#include "tests/support/book_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::BookSite;
using testing::capture_book_record;
using testing::read_file;
using testing::ScopedEnv;
using testing::ScopedTempDir;
using testing::testdata;
using testing::write_file;

// Counts the lines of `text` that start with `prefix`.
std::size_t lines_starting_with(const std::string& text, const std::string& prefix) {
  // The start of the text is a line start with no line feed before it, so it is tested apart;
  // rfind from position 0 can match nowhere else.
  std::size_t count = text.rfind(prefix, 0) == 0 ? 1 : 0;
  for (std::size_t pos = text.find('\n'); pos != std::string::npos;
       pos = text.find('\n', pos + 1)) {
    // After a final line feed pos + 1 equals the size, which compare() accepts; the empty rest
    // matches no prefix, so no extra line is counted.
    if (text.compare(pos + 1, prefix.size(), prefix) == 0) ++count;
  }
  return count;
}

// GoogleTest makes a new object of this class for each test, so the site, the folder, the streams
// and the counters start afresh. A test sets `in` or changes `hooks` before it calls run().
class CliTest : public ::testing::Test {
 protected:
  CliTest() {
    // Counts the pause and returns at once. Tests that replace this hook with their own leave
    // `pauses` at 0.
    hooks.wait.sleep = [this](std::chrono::milliseconds, std::stop_token) { ++pauses; };
  }

  // Takes the arguments without the program's name, which run_cli expects as args[0]. The streams
  // are not emptied here, so a test that runs twice and compares whole output has to clear `out`
  // or `err` in between.
  int run(std::vector<std::string> args, bool terminal = false) {
    args.insert(args.begin(), "quorvel2ris");
    return run_cli(args, {in, out, err, terminal}, hooks, [this] { ++login_guards; });
  }

  std::string folder() const { return dir.dir_prefix(); }

  BookSite site;
  // Has to stand before `config`, whose initializer uses its path: members are initialized in the
  // order they are declared.
  ScopedTempDir dir;
  // No configured cookie: the user's own stays out of the tests.
  ScopedEnv config{"XDG_CONFIG_HOME", platform::utf8_of(dir.path() / "config").c_str()};
  CaptureHooks hooks;
  int login_guards = 0;  // calls of the guard main keeps the login out of core dumps with
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  int pauses = 0;
};

TEST_F(CliTest, CapturesEachAddressAndPrintsOnePathPerLine) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), site.url("/other")}), 0)
      << err.str();

  // The paths come in the order of the arguments. Without a series name each book gets a file
  // named after its own title.
  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
  EXPECT_EQ(read_file(dir.path() / u8"三体.ris"), capture_book_record(site.url("/book")));
  EXPECT_EQ(err.str(), "quorvel2ris: 2 captured, 0 failed, 0 already in its file\n");
  // Both addresses were fetched, and each fetch has its pause.
  EXPECT_EQ(pauses, 2);
}

TEST_F(CliTest, FailureIsReportedAndTheRunGoesOn) {
  const std::string missing = site.url("/missing");
  EXPECT_EQ(run({"-o", dir.path().string(), missing, site.url("/book")}), 1);

  // A failed capture prints no path, so whoever reads standard output gets just the files that
  // were written to.
  EXPECT_EQ(out.str(), folder() + "三体.ris\n");
  EXPECT_EQ(err.str().rfind("quorvel2ris: " + missing + ": ", 0), 0u) << err.str();
  EXPECT_NE(err.str().find("the site has no page at this address (HTTP status 404)"),
            std::string::npos)
      << err.str();
  // The failure and the batch's summary. If the 404 were tried again, a retry line would raise the
  // count.
  EXPECT_EQ(lines_starting_with(err.str(), "quorvel2ris: "), 2u) << err.str();
  EXPECT_TRUE(err.str().ends_with("\nquorvel2ris: 1 captured, 1 failed, 0 already in its file\n"))
      << err.str();
}

TEST_F(CliTest, FaultThatIsNoErrorOfTheProgramIsReportedAsInternalAndTheRunGoesOn) {
  int fetches = 0;
  // The pause after the first fetch fails as no user-facing failure does.
  hooks.wait.sleep = [&fetches](std::chrono::milliseconds, std::stop_token) {
    // This type is not the program's own Error, so capture_all catches it as a std::exception and
    // words it as an internal error. The counter lets the second address through.
    if (++fetches == 1) throw std::logic_error("the pause broke");
  };
  const std::string first = site.url("/other");
  EXPECT_EQ(run({"-o", dir.path().string(), first, site.url("/book")}), 1);

  EXPECT_EQ(out.str(), folder() + "三体.ris\n");
  EXPECT_EQ(err.str(), "quorvel2ris: " + first +
                           ": internal error: the pause broke; please report it\n"
                           "quorvel2ris: 1 captured, 1 failed, 0 already in its file\n");
}

TEST_F(CliTest, SeriesCollectsRecordsIntoOneFile) {
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "科幻", site.url("/book"), site.url("/other")}),
            0);
  // The path is printed once for each capture, not once for each file, so the shared file appears
  // twice.
  EXPECT_EQ(out.str(), folder() + "科幻.ris\n" + folder() + "科幻.ris\n");
  EXPECT_EQ(lines_starting_with(read_file(dir.path() / u8"科幻.ris"), "TY  - BOOK"), 2u);
}

TEST_F(CliTest, AddressesFromStandardInputSkipBlankAndCommentLines) {
  // Line ends are mixed within one list: LF after most lines and CR LF after the last. The blanks
  // around the first address are not part of it either.
  in.str("\n# my reading list\n  " + site.url("/book") + "  \n\n" + site.url("/other") + "\r\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "-i", "-"}), 0) << err.str();
  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
}

TEST_F(CliTest, AddressListSavedWithAByteOrderMarkKeepsItsFirstAddress) {
  // If the mark were kept, it would become part of the first line, which would then no longer
  // begin with the address.
  in.str("\xEF\xBB\xBF" + site.url("/book") + "\r\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "-i", "-"}), 0) << err.str();
  EXPECT_EQ(out.str(), folder() + "三体.ris\n");
}

// --html takes every file after it, as its help says; an address before it is fetched.
TEST_F(CliTest, HtmlTakesEveryFileAfterIt) {
  const std::string page = testdata("capture_book.html").string();
  write_file(dir.path() / "other.html", testing::book_page("球状闪电", "球状闪电的故事。"));
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/other"), "--html", page,
                 (dir.path() / "other.html").string()}),
            0)
      << err.str();
  EXPECT_EQ(out.str(),
            folder() + "球状闪电.ris\n" + folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
  // Three captures, but a single request: the address before --html. The two files behind it are
  // read from disk.
  EXPECT_EQ(site.requests(), 1);
}

// The list is read as the captures go; a line that names nothing to capture is named by its
// number, and the rest are captured.
TEST_F(CliTest, AWrongLineOfTheListIsNamedByItsNumber) {
  const std::string list = (dir.path() / "list.txt").string();
  write_file(list, "# mine\n" + site.url("/book") + "\nx\n\n" + std::string(70000, 'y') +
                       "\n【球状闪电】 " + site.url("/other") + " （分享自 Quorvel）\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "-i", list}), 1);
  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "球状闪电.ris\n");
  EXPECT_EQ(err.str(),
            "quorvel2ris: " + list +
                ":3: x: \"x\" is not a web address; a book page's address starts with https://\n"
                "quorvel2ris: " +
                list +
                ":5: the line is longer than 64 KiB; no address is that long\n"
                "quorvel2ris: 2 captured, 2 failed, 0 already in its file\n");
}

// Lists as Windows editors save them: Notepad's "Unicode" (UTF-16 with its byte-order mark),
// and the old Mac's line ends.
TEST_F(CliTest, AListInUtf16OrWithCrLineEndsIsReadLineByLine) {
  const std::string lines = site.url("/book") + "\r\n" + site.url("/other") + "\r\n";
  std::string utf16le = "\xFF\xFE";
  for (const char c : lines) {
    // The addresses are ASCII, so each unit is the character's byte followed by a zero byte, the
    // low byte first as the FF FE mark says.
    utf16le += c;
    utf16le += '\0';
  }
  for (const std::string& list : {utf16le, site.url("/book") + "\r" + site.url("/other") + "\r"}) {
    // A new folder for each list, so that the second run does not append to the records of the
    // first.
    const ScopedTempDir out_dir;
    write_file(dir.path() / "list.txt", list);
    out.str("");
    EXPECT_EQ(run({"-o", out_dir.path().string(), "-i", (dir.path() / "list.txt").string()}), 0)
        << err.str();
    EXPECT_EQ(out.str(),
              out_dir.dir_prefix() + "三体.ris\n" + out_dir.dir_prefix() + "球状闪电.ris\n");
  }
}

// A list on standard input is counted as it is read.
TEST_F(CliTest, ProgressCountsAListOnStandardInputAsItGoes) {
  in.str(site.url("/book") + "\n" + site.url("/other") + "\n");
  // The `true` makes standard error count as a terminal, without which no progress is shown. The
  // total of a list on standard input is unknown, so the lines read "[1]" and not "[1/2]".
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "s", "-i", "-"}, true), 0);
  EXPECT_EQ(err.str(), "[1] " + site.url("/book") + "\n[2] " + site.url("/other") +
                           "\nquorvel2ris: 2 captured, 0 failed, 0 already in its file\n");
  // A file's lines are counted beforehand.
  err.str("");
  write_file(dir.path() / "list.txt", "\n" + site.url("/other") + "\n");
  // The total is one argument plus one address in the file; the blank line at the file's start
  // adds nothing. The series name differs from the one above, so no warning about a record already
  // in its file joins the output.
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "t", site.url("/book"), "-i",
                 (dir.path() / "list.txt").string()},
                true),
            0);
  EXPECT_EQ(err.str(), "[1/2] " + site.url("/book") + "\n[2/2] " + site.url("/other") +
                           "\nquorvel2ris: 2 captured, 0 failed, 0 already in its file\n");
}

// The catalogue answers an ISBN it does not know with 404.
TEST_F(CliTest, AnIsbnTheCatalogueDoesNotKnowIsSaidSo) {
  // The ISBN is given with hyphens, while the message shows it as its bare digits. One capture
  // makes no batch, so no summary line follows.
  EXPECT_EQ(run({"--site", site.url("/"), "-o", dir.path().string(), "978-7-02-000220-7"}), 1);
  EXPECT_EQ(err.str(),
            "quorvel2ris: 978-7-02-000220-7: the catalogue has no book with ISBN 9787020002207\n");
}

TEST_F(CliTest, AddressesFromFile) {
  write_file(dir.path() / "list.txt", site.url("/other") + "\n");
  std::filesystem::create_directory(dir.path() / "out");
  EXPECT_EQ(run({"-o", (dir.path() / "out").string(), "-i", (dir.path() / "list.txt").string()}),
            0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / u8"球状闪电.ris"));
}

TEST_F(CliTest, SavedPageIsCapturedWithoutFetchOrPause) {
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", testdata("capture_book.html").string()}), 0);
  EXPECT_EQ(read_file(dir.path() / u8"三体.ris"), read_file(testdata("capture_book.ris")));
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(site.requests(), 0);
}

// The whole record unless --core-fields says otherwise; --more-fields, which once asked for it,
// is still taken and changes nothing.
TEST_F(CliTest, TheWholeRecordIsWrittenUnlessCoreFieldsAreAsked) {
  const std::string page = testdata("capture_book.html").string();
  const std::string whole = capture_book_record(site.url("/book"));
  // The whole record's lines after the title go, and the title loses its subtitle.
  const std::string core = whole.substr(0, whole.find("TI  - ")) + "TI  - 三体\nER  - \n\n";
  static const struct {
    std::vector<std::string> options;
    bool core;
  } cases[] = {{{}, false},
               {{"--more-fields"}, false},
               {{"--core-fields"}, true},
               {{"--more-fields", "--core-fields"}, true}};
  // Both ways to a page, fetched and saved, run in each case, so an option that reached only one
  // of them would show as a mixed file.
  for (const auto& c : cases) {
    // Records are appended to a file that exists, so a shared folder would carry the records of
    // earlier cases into the comparison.
    const ScopedTempDir records;
    std::vector<std::string> args = {"-o", records.path().string(), site.url("/book"), "--html",
                                     page};
    // --html takes files up to the next option, so what is added here ends its list instead of
    // being read as another page.
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(run(args), 0) << err.str();
    const std::string saved_page_record = read_file(testdata("capture_book.ris"));
    EXPECT_EQ(read_file(records.path() / u8"三体.ris"),
              c.core ? core + core : whole + saved_page_record)
        << ::testing::PrintToString(c.options);
  }
}

// Each format goes to its own file, named alike; the same book twice is one warning.
TEST_F(CliTest, FormatOptionChoosesTheRecordsFormAndItsFile) {
  static const struct {
    std::string format;
    std::string file;
    std::string begins;
  } cases[] = {
      {"ris", "三体.ris", "TY  - BOOK\n"},
      {"bibtex", "三体.bib", "@book{isbn"},
      {"csl-json", "三体.json", "[\n  {\n    \"id\": \"isbn"},
  };
  for (const auto& c : cases) {
    const ScopedTempDir folder;
    const std::string page = testdata("capture_book.html").string();
    err.str("");
    EXPECT_EQ(
        run({"-o", folder.path().string(), "--format", c.format, "--html", page, "--html", page}),
        0)
        << err.str();
    EXPECT_EQ(read_file(folder.path() / c.file).rfind(c.begins, 0), 0u) << c.format;
    // The second capture of the page finds the record of the first, whatever the format. That is a
    // warning and not a failure, which is why the run above still returns 0.
    EXPECT_EQ(lines_starting_with(err.str(), "quorvel2ris: " + page + ": warning: already in"), 1u)
        << c.format << err.str();
  }
  EXPECT_EQ(run({"--format", "xml", "--html", testdata("capture_book.html").string()}), 2);
  EXPECT_NE(err.str().find("the format must be ris, bibtex or csl-json, not xml"),
            std::string::npos)
      << err.str();
  err.str("");
  // 251 bytes and ".json" make 256, one more than a file name may have. With ".ris" the same name
  // would just fit at 255, so the check has to know the format.
  EXPECT_EQ(run({"--format", "csl-json", "-s", std::string(251, 's'), "--html",
                 testdata("capture_book.html").string()}),
            2);
  EXPECT_NE(err.str().find("NAME.json may have at most 255 bytes, not 256"), std::string::npos)
      << err.str();
}

// The program, started afresh, maps the HTTP client only when it fetches: for a saved page,
// mapping libcurl and its dependencies would take longer than the capture itself.
TEST_F(CliTest, SavedPageCaptureNeverLoadsTheHttpClient) {
  // LD_DEBUG=libs makes the dynamic loader report the libraries it handles on standard error, and
  // 2>&1 brings that report into the pipe. The quotes keep paths with blanks whole.
  const std::string command = "LD_DEBUG=libs '" QUORVEL_CLI_PROGRAM "' -o '" + dir.path().string() +
                              "' --html '" + testdata("capture_book.html").string() + "' 2>&1";
  FILE* const program = ::popen(command.c_str(), "r");
  ASSERT_NE(program, nullptr);
  std::string output;
  char buffer[4096];
  while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, program))
    output.append(buffer, count);
  // The exit status of the program comes from pclose. Had the capture failed, a missing libcurl
  // would prove nothing about a capture that works.
  ASSERT_EQ(::pclose(program), 0) << output;
  // Without this check a loader that ignores LD_DEBUG would leave no report, and the search for
  // libcurl below would pass for the wrong reason.
  EXPECT_NE(output.find("calling init"), std::string::npos) << "the loader reported nothing";
  EXPECT_EQ(output.find("libcurl"), std::string::npos) << output;
  EXPECT_EQ(read_file(dir.path() / u8"三体.ris"), read_file(testdata("capture_book.ris")));
}

TEST_F(CliTest, UnreadableSavedPageFails) {
  const std::string missing = (dir.path() / "nope.html").string();
  // A saved page that cannot be read is one failed capture, status 1. An address list that cannot
  // be read is wrong usage, status 2.
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", missing}), 1);
  EXPECT_NE(err.str().find("quorvel2ris: " + missing + ": "), std::string::npos);
}

// A sign-in page or a page that is no book page gives no record: a capture that fails.
TEST_F(CliTest, PageWithoutBookInformationFailsAndWritesNothing) {
  const std::filesystem::path page = dir.path() / "editions.html";
  write_file(page, "<title>全部版本 (Quorvel)</title><p>not a book page</p>");
  // "--html" stands here for the saved page: the choice below swaps it for the option with its
  // file, while the address is passed as it is.
  for (const std::string& source : {site.url("/login"), std::string("--html")}) {
    err.str("");
    out.str("");
    const int status = source == "--html"
                           ? run({"-o", dir.path().string(), "--html", page.string()})
                           : run({"-o", dir.path().string(), source});
    EXPECT_EQ(status, 1) << source;
    EXPECT_EQ(out.str(), "") << source;
    EXPECT_NE(err.str().find(std::string(no_book_information)), std::string::npos) << err.str();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / u8"登录.ris"));
  // The name the saved page's title would have given its file, so a record written in spite of the
  // failure would be found.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / u8"全部版本.ris"));
}

TEST_F(CliTest, HostileTitlesNeverWriteOutsideTheFolder) {
  // Records go one level down, so a title that climbs with "../" would leave its file in `dir`,
  // where the second count below finds it.
  std::filesystem::create_directory(dir.path() / "out");
  const std::string out_dir = (dir.path() / "out").string();
  // A climbing path, a backslash, characters Windows forbids in file names, percent-encoded
  // separators, and a title of 300 bytes that is longer than a file name may be.
  const std::string titles[] = {"../x", "a\\b", "C:?*", "..%2F..%2Fescape", std::string(300, 'w')};
  for (const std::string& title : titles) {
    // Encoded for the query, so the server receives each title exactly as written: the percent
    // signs of "%2F" arrive as percent signs and not as slashes.
    EXPECT_EQ(run({"-o", out_dir,
                   site.url("/titled?title=" + httplib::detail::encode_query_param(title))}),
              0)
        << title << err.str();
  }
  std::size_t inside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "out")) {
    EXPECT_TRUE(entry.is_regular_file());
    EXPECT_LE(entry.path().filename().string().size(), 255u);
    ++inside;
  }
  // As many files as titles means that none was lost and no two ended up under the same name.
  EXPECT_EQ(inside, std::size(titles));
  // Counts whatever lies next to "out": the comparison adds 1 for each entry of another name.
  std::size_t beside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    beside += entry.path().filename() != "out";
  EXPECT_EQ(beside, 0u);
}

TEST_F(CliTest, AbstractLineThatReadsAsEndTagStaysInsideItsRecord) {
  // The abstract brings a line that reads as a record's end, then an author line. Written
  // unchanged, they would close the record early and begin a false one.
  const std::string url = site.url("/titled?title=t&intro=" +
                                   httplib::detail::encode_query_param("x\nER  - \nAU  - Fake"));
  EXPECT_EQ(run({"-o", dir.path().string(), url, url}), 0) << err.str();
  const std::string text = read_file(dir.path() / "t.ris");
  // One end for each of the two captures. The second capture also has to cope with a file that
  // already holds such an abstract.
  EXPECT_EQ(lines_starting_with(text, "ER  - "), 2u) << text;
  EXPECT_EQ(lines_starting_with(text, "AU  - "), 0u) << text;
  EXPECT_EQ(lines_starting_with(text, "TY  - "), 2u) << text;
}

TEST_F(CliTest, RetriesAreLinesInTheWindowsWordsOnStandardErrorAndStandardOutputStaysClean) {
  const std::string address = testing::refused_url("/book");
  EXPECT_EQ(run({address}), 1);

  std::string lines;
  // Ten retries after the first try make the 11 tries that the closing line speaks of.
  for (int i = 1; i <= 10; ++i) {
    lines += "quorvel2ris: " + address + ": no connection, trying again (" + std::to_string(i) +
             " of 10)\n";
  }
  lines += "quorvel2ris: " + address + ": no connection; giving up after 11 tries\n";
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind(lines + "quorvel2ris: " + address + ": ", 0), 0u) << err.str();
  // Ten retries, the line that gives up and the failure itself make 12. There is no summary for a
  // single capture.
  EXPECT_EQ(lines_starting_with(err.str(), "quorvel2ris: "), 12u) << err.str();
}

TEST_F(CliTest, ProgressIsShownOnATerminalForSeveralCaptures) {
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), site.url("/other")}, true), 0);
  EXPECT_EQ(err.str(), "[1/2] " + site.url("/book") + "\n[2/2] " + site.url("/other") +
                           "\nquorvel2ris: 2 captured, 0 failed, 0 already in its file\n");

  err.str("");
  // Into a file of its own, so that no warning of a record already there comes with it.
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "single", site.url("/book")}, true), 0);
  // With a total of 1 neither progress nor a summary is printed, even on a terminal, so a capture
  // without warnings leaves standard error empty.
  EXPECT_EQ(err.str(), "");
}

TEST_F(CliTest, CookieFileIsSentUnchanged) {
  // The loopback server trims header values, so this cookie has no trailing blank; the fetch
  // tests check on the wire that one is kept.
  const std::string cookie = "sid=\"made-up\"; ck=zz";
  // The line feed ends the file's line and is not sent, while the quotation marks belong to the
  // value and are.
  write_file(dir.path() / "cookie", cookie + "\n");
  EXPECT_EQ(run({"-o", dir.path().string(), "--cookie-file", (dir.path() / "cookie").string(),
                 site.url("/book")}),
            0);
  // Compared without printing: a cookie never appears in test output.
  EXPECT_TRUE(site.last_header("Cookie") == cookie);
}

// The configured cookie is read once the command line is checked, and the guard is called
// before any cookie file that exists is read.
TEST_F(CliTest, ConfiguredCookieIsReadAfterTheOptionsAndGuardedFirst) {
  const std::filesystem::path configured = dir.path() / "config" / "quorvel2ris" / "cookie";
  const std::filesystem::path given = dir.path() / "given";
  const std::string configured_cookie = "sid=configured";
  const std::string given_cookie = "sid=given";
  write_file(given, given_cookie + "\n");
  // `guards` is how often the guard has to be called: once where a cookie file is read, and not at
  // all where none exists or the run ends while the command line is parsed.
  const struct {
    const char* what;
    bool configured_exists;
    std::vector<std::string> options;
    int status;
    int guards;
    std::string sent;  // the Cookie header
  } cases[] = {
      {"no cookie file", false, {}, 0, 0, "(none)"},
      {"the configured cookie", true, {}, 0, 1, configured_cookie},
      {"--cookie-file over the configured one",
       true,
       {"--cookie-file", given.string()},
       0,
       1,
       given_cookie},
      {"--cookie-file alone", false, {"--cookie-file", given.string()}, 0, 1, given_cookie},
      {"help", true, {"--help"}, 0, 0, "(none)"},
      {"wrong usage", true, {"--timeout", "0"}, 2, 0, "(none)"},
  };
  for (const auto& c : cases) {
    // Takes away what the case before left, so that configured_exists alone decides whether there
    // is a configured cookie.
    std::filesystem::remove_all(configured.parent_path());
    if (c.configured_exists) {
      std::filesystem::create_directories(configured.parent_path());
      write_file(configured, configured_cookie + "\n");
    }
    // A new site for each case, so that a run which sends no request is not judged by the Cookie
    // header of an earlier one.
    const BookSite case_site;
    login_guards = 0;
    std::vector<std::string> args = {"-o", dir.path().string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(case_site.url("/book"));
    EXPECT_EQ(run(args), c.status) << c.what << ": " << err.str();
    // Once even where both files exist, because only the file in use is looked for:
    // --cookie-file's if given, else the configured one.
    EXPECT_EQ(login_guards, c.guards) << c.what;
    // Compared without printing: a cookie never appears in test output.
    EXPECT_TRUE(case_site.last_header("Cookie") == c.sent) << c.what;
  }
}

TEST_F(CliTest, UnusableConfiguredCookieIsWrongUsageBeforeAnyCapture) {
  const std::filesystem::path configured = dir.path() / "config" / "quorvel2ris" / "cookie";
  std::filesystem::create_directories(configured.parent_path());
  const struct {
    const char* what;
    std::function<void()> make;
    std::string why;
  } cases[] = {
      {"two lines", [&] { write_file(configured, "secret=first\nsecret=second\n"); },
       "it holds several lines that are not a browser's request headers; copy the value of the "
       "Cookie request header alone"},
      {"20 KB", [&] { write_file(configured, "secret=" + std::string(20000, 'x')); },
       "the cookie is longer than 16 KiB, longer than browsers send; copy the value of the "
       "Cookie request header again"},
#ifndef _WIN32
      // A pipe no program writes to would keep the run waiting before its first capture.
      {"a pipe",
       [&] {
         // mkfifo fails when the name is taken, and the case before left a regular file there.
         std::filesystem::remove(configured);
         EXPECT_EQ(::mkfifo(configured.c_str(), 0600), 0);
       },
       "it is not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    c.make();
    err.str("");
    // The saved page would need no cookie, yet it is not captured either: the cookie is read
    // before the first job, so an unusable one stops the whole run.
    EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), "--html",
                   testdata("capture_book.html").string()}),
              2)
        << c.what;
    // Standard error is compared whole, which also shows that nothing of the file's content, such
    // as "secret=", is repeated in the message.
    EXPECT_EQ(err.str(), "quorvel2ris: cannot use the cookie file " + configured.string() + ": " +
                             c.why + "\n")
        << c.what;
    EXPECT_EQ(site.requests(), 0) << c.what;
    EXPECT_EQ(out.str(), "") << c.what;
  }
}

TEST_F(CliTest, CookieIsTakenOutOfRequestHeadersSavedAsTheCookieFile) {
  const std::filesystem::path configured = dir.path() / "config" / "quorvel2ris" / "cookie";
  std::filesystem::create_directories(configured.parent_path());
  // A block of request headers as a browser shows them, with the header's name in lower case. What
  // is sent has to be the value of that one line, without its name and without the lines around
  // it.
  write_file(configured,
             ":authority: book.quorvel.example\n:method: GET\ncookie: sid=made-up; ck=zz\n"
             "user-agent: Mozilla/5.0\n");
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book")}), 0) << err.str();
  EXPECT_TRUE(site.last_header("Cookie") == "sid=made-up; ck=zz");
}

TEST_F(CliTest, PagesInGbkAreDecodedFetchedOrSaved) {
  const std::string saved = (dir.path() / "saved.html").string();
  write_file(saved, testing::gbk_book_page(true));
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/gbk"), "--html", saved}), 0) << err.str();
  EXPECT_EQ(out.str(), folder() + "一座山.ris\n" + folder() + "一座山.ris\n");
  const std::string text = read_file(dir.path() / u8"一座山.ris");
  // The prefix includes the line feed, so the entire line has to match. Both captures went to the
  // same file, since their titles are alike, hence two.
  EXPECT_EQ(lines_starting_with(text, "AB  - 山水之间。\n"), 2u) << text;
  EXPECT_EQ(lines_starting_with(text, "TI  - 一座山\n"), 2u) << text;
}

TEST_F(CliTest, PageInACharacterSetThatCannotBeDecodedIsReadAsUtf8WithAWarning) {
  const std::string page =
      "<meta charset=\"x-klingon\">" + testing::book_page("一座山", "山水之间。");
  // Declared after `page`, which the handler uses by reference, so the server is destroyed before
  // the text it serves.
  testing::LoopbackServer server;
  // The answer's type names no character set, which leaves the decision to the page's own
  // declaration, as for a saved page.
  server.server().Get("/klingon", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content(page, "text/html");
  });
  server.start();
  const std::string saved = (dir.path() / "saved.html").string();
  write_file(saved, page);
  const std::string warning =
      ": warning: the page declares the character set x-klingon, which quorvel2ris cannot "
      "decode, so it was read as UTF-8; check the record's text\n";
  // Fetched, then saved: each into a folder of its own, so that no other warning comes along.
  const std::vector<std::string> runs[] = {{server.url("/klingon")}, {"--html", saved}};
  for (const auto& sources : runs) {
    const ScopedTempDir folder;
    std::vector<std::string> args = {"-o", folder.path().string()};
    args.insert(args.end(), sources.begin(), sources.end());
    err.str("");
    EXPECT_EQ(run(args), 0) << err.str();
    // The last argument is the source in both runs, the address or the file, and the warning
    // begins with it. Comparing the whole text shows that no other line comes along.
    EXPECT_EQ(err.str(), "quorvel2ris: " + sources.back() + warning) << sources.back();
    EXPECT_EQ(lines_starting_with(read_file(folder.path() / u8"一座山.ris"), "TI  - 一座山\n"), 1u);
  }
}

TEST_F(CliTest, WrongUsageExitsWithTwo) {
  const std::string missing = (dir.path() / "missing").string();
  // The addresses on port 1 are there so that the option is all that is wrong. If it were
  // accepted, the run would go on to the capture, and a capture that fails gives 1, not 2.
  const std::vector<std::string> cases[] = {
      {},
      {"-o", missing, "http://127.0.0.1:1/"},
      {"--timeout", "0", "http://127.0.0.1:1/"},
      {"--timeout", "soon", "http://127.0.0.1:1/"},
      {"--no-such-option"},
      {"-i", missing},
      {"--cookie-file", missing, "http://127.0.0.1:1/"},
      {"--timeout", "nan", "http://127.0.0.1:1/"},
      {"--timeout", "inf", "http://127.0.0.1:1/"},
      {"-i", dir.path().string()},
      {"-i", "/dev/zero"},
      {"--cookie-file", "/dev/zero", "http://127.0.0.1:1/"},
      {"-s", "../elsewhere", "http://127.0.0.1:1/"},
      {"-s", "a\\b", "http://127.0.0.1:1/"},
      {"-s", std::string(252, 's'), "http://127.0.0.1:1/"},
  };
  for (const auto& args : cases) {
    err.str("");
    EXPECT_EQ(run(args), 2) << ::testing::PrintToString(args);
    EXPECT_NE(err.str(), "") << ::testing::PrintToString(args);
  }
  EXPECT_EQ(site.requests(), 0);
  // Wrong usage leaves standard output empty, so its reader never mistakes a message for the path
  // of a record.
  EXPECT_EQ(out.str(), "");
}

TEST_F(CliTest, WrongUsageSaysWhatIsWrong) {
  // /dev/zero has neither an end nor line ends, so the limit on the bytes read is what stops it.
  // The line is not held meanwhile, as it is cut at its own limit. For the series name, 252 bytes
  // and ".ris" make the 256 in the message.
  static const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--timeout", "nan", "http://127.0.0.1:1/"},
       "must be a positive number of seconds, not nan"},
      {{"-i", "/tmp"}, "cannot read the address list /tmp: it is a folder"},
      {{"-i", "/dev/zero"}, "cannot read the address list /dev/zero: it is larger than 64 MiB"},
      {{"-s", "a/b", "http://127.0.0.1:1/"}, "holds a path separator; use -o DIR"},
      {{"-s", std::string(252, 's'), "http://127.0.0.1:1/"}, "at most 255 bytes, not 256"},
  };
  for (const auto& c : cases) {
    err.str("");
    EXPECT_EQ(run(c.args), 2) << c.says;
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
  }
  // A name that just fits is no usage error.
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", std::string(251, 's'), site.url("/book")}), 0)
      << err.str();
}

TEST_F(CliTest, SavedPageFailuresSpeakOfTheFileNotOfAFetch) {
  write_file(dir.path() / "empty.html", "");
  // FF FE is a UTF-16 mark, and the single byte after it is no whole unit. The file has bytes but
  // gives no text, which counts as empty too.
  write_file(dir.path() / "no-text.html", "\xff\xfe\xff");
  std::filesystem::create_directory(dir.path() / "folder.html");
  static const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {(dir.path() / "empty.html").string(), "the saved page is empty"},
      {(dir.path() / "no-text.html").string(), "the saved page is empty"},
      {(dir.path() / "folder.html").string(), "cannot read the saved page: it is a folder"},
      {(dir.path() / "missing.html").string(), "cannot read the saved page: it cannot be opened"},
      {"/dev/zero", "cannot read the saved page: it is larger than 64 MiB"},
  };
  for (const auto& c : cases) {
    err.str("");
    // Status 1 throughout: even a file without end, such as /dev/zero, is one capture that fails,
    // not wrong usage.
    EXPECT_EQ(run({"-o", dir.path().string(), "--html", c.file}), 1) << c.file;
    EXPECT_NE(err.str().find("quorvel2ris: " + c.file + ": " + c.says), std::string::npos)
        << err.str();
    EXPECT_EQ(err.str().find("fetch"), std::string::npos) << err.str();
  }
}

TEST_F(CliTest, CarriageReturnsInAPageForgeNoLines) {
  const std::string page = platform::utf8_of(dir.path() / "page.html");
  // The carriage returns come as character references, in the title and in the abstract, and once
  // as plain bytes. A program that takes a lone CR for a line end would read the text behind them
  // as tags of the record.
  write_file(page,
             "<title>t&#13;TY  - JOUR (Quorvel)</title><div id=\"info\"></div>"
             "<div id=\"link-report\"><div class=\"intro\"><p>x&#13;ER  - &#13;TY  - "
             "JOUR&#13;&#10;AU  - Fake\r\n</p></div></div>");
  EXPECT_EQ(run({"-o", dir.path().string(), "-s", "out", "--html", page}), 0) << err.str();
  const std::string text = read_file(dir.path() / "out.ris");
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  EXPECT_EQ(lines_starting_with(text, "TY  - "), 1u) << text;
  EXPECT_EQ(lines_starting_with(text, "ER  - "), 1u) << text;
  EXPECT_EQ(lines_starting_with(text, "AU  - "), 0u) << text;
  // Keeps the checks above from passing emptily: if the abstract had not been read at all, no
  // forged tag could appear either.
  EXPECT_NE(text.find("AB  - x"), std::string::npos) << "the abstract was not read: " << text;
}

TEST_F(CliTest, RecordAlreadyInTheFileIsWrittenAgainWithAWarning) {
  const std::string page = testdata("capture_book.html").string();
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", page, "--html", page}), 0);
  const std::string file = folder() + "三体.ris";
  // The second capture is appended, but it counts as already in its file and not as captured, so
  // the three numbers add up to the two captures.
  EXPECT_EQ(err.str(), "quorvel2ris: " + page + ": warning: already in " + file +
                           "; appended again\n" +
                           "quorvel2ris: 1 captured, 0 failed, 1 already in its file\n");
  const std::string record = read_file(testdata("capture_book.ris"));
  EXPECT_EQ(read_file(file), record + record);
}

TEST_F(CliTest, TornRecordOfAnInterruptedCaptureIsRemovedAndTheUsersTextIsNot) {
  const std::string page = testdata("capture_book.html").string();
  const std::string record = read_file(testdata("capture_book.ris"));
  // The warning names the line where the user's text begins. Lines count from 1, so that is one
  // more than the line feeds of the record before it.
  const auto line_after_record =
      static_cast<std::size_t>(std::count(record.begin(), record.end(), '\n')) + 1;
  ScopedTempDir other;
  const std::string file = platform::utf8_of(other.path() / u8"三体.ris");
  static const struct {
    std::string name;
    std::string before;
    std::string kept;
    std::string warning;  // empty: none, or the torn record's, naming where it was kept
    std::string cut;      // the text cut away and kept beside the file
  } cases[] = {
      {"torn record", record + "TY  - BOOK\nAU  - 刘慈欣\nAB  - 文化大", record, "",
       "TY  - BOOK\nAU  - 刘慈欣\nAB  - 文化大"},
      {"user's note", record + "% checked 2024-05-01\n", record + "% checked 2024-05-01\n",
       unfinished_text_warning(file, line_after_record), ""},
      {"record without the closing empty line", record.substr(0, record.size() - 1), record, "",
       ""},
  };
  for (const auto& c : cases) {
    err.str("");
    write_file(file, c.before);
    // In the last case only the final line feed is missing. It is put back, so the new record
    // follows an empty line as usual and nothing is cut away.
    EXPECT_EQ(run({"-o", other.path().string(), "--html", page}), 0) << c.name;
    EXPECT_EQ(read_file(file), c.kept + record) << c.name;
    std::string warning = c.warning;
    // The name of the file that keeps the cut text is not known beforehand. It is found as the
    // entry that is not the record file, and the expected warning is built from its path.
    for (const auto& entry : std::filesystem::directory_iterator(other.path())) {
      if (entry.path() == platform::path_from_utf8(file)) continue;
      EXPECT_EQ(read_file(entry.path()), c.cut) << c.name;
      warning = torn_record_warning(platform::utf8_of(entry.path()));
      // Taken away so that the next case does not mistake it for a file of its own.
      std::filesystem::remove(entry.path());
    }
    const std::string warning_lead = "quorvel2ris: " + page + ": warning: ";
    // The order matters as well: the warning about the file's state comes first, then the one
    // about the record already in it. A case with neither torn nor foreign text has just the
    // second.
    const std::string warnings = (warning.empty() ? "" : warning_lead + warning + "\n") +
                                 warning_lead + "already in " + file + "; appended again\n";
    EXPECT_EQ(err.str(), warnings) << c.name;
  }
}

// A pipe would take a small record and lose it, and stop the program for good on one larger
// than the pipe holds; a device swallows it. Each is refused at once, with nothing written.
TEST_F(CliTest, OutputThatIsNoRegularFileIsRefusedAtOnce) {
  const std::filesystem::path page = dir.path() / "big.html";
  // An abstract of 100 KiB is more than the 64 KiB a Linux pipe holds by default, so writing this
  // record into a pipe nobody empties would block.
  write_file(
      page,
      "<title>big</title><div id=\"info\"></div><div id=\"link-report\"><div class=\"intro\"><p>" +
          std::string(100 << 10, 'a') + "</p></div></div>");
  const std::string small_page = testdata("capture_book.html").string();
  for (const auto& c : testing::not_a_file_cases()) {
    ScopedTempDir out_dir;
    // The file that "-s records" leads to. What is put there in its place is what the capture
    // meets when it goes to write.
    const std::filesystem::path target = out_dir.path() / "records.ris";
    const testing::NotAFile not_a_file(target, c.kind);
    err.str("");
    out.str("");
    EXPECT_EQ(run({"-o", out_dir.path().string(), "-s", "records", "--html",
                   c.big ? page.string() : small_page}),
              1)
        << c.name;
    EXPECT_NE(
        err.str().find(": " + target.string() + " is not a regular file; nothing was written\n"),
        std::string::npos)
        << c.name << ": " << err.str();
    EXPECT_EQ(out.str(), "") << c.name;
    // Bytes written into a pipe leave no trace in either output, so the pipe itself is asked.
    EXPECT_FALSE(not_a_file.pipe_received_anything()) << c.name;
  }
}

#ifndef _WIN32
// ptrace stops the program at the system call that changes the file: Linux's own means.
// The test traces the program and stops it as it begins to change the file: the cut of a torn
// record left at its end. The interrupt sent then must wait until the new record is whole (and
// not end the program between the cut and the append), and end the run before the next page.
TEST_F(CliTest, InterruptDuringAWriteEndsTheRunAfterAWholeRecord) {
  const std::filesystem::path page = dir.path() / "big.html";
  write_file(
      page,
      "<title>big</title><div id=\"info\"></div><div id=\"link-report\"><div class=\"intro\"><p>" +
          std::string(1 << 20, 'a') + "</p></div></div>");
  const std::filesystem::path records = dir.path() / "records.ris";
  // A record without its end line. It forces the program to shorten the file before it appends,
  // and that call is where the test stops it.
  write_file(records, "TY  - BOOK\nAU  - torn");

  const std::string program = QUORVEL_CLI_PROGRAM;
  const std::string out_dir = dir.path().string();
  std::vector<std::string> args = {program,  "-o",          out_dir,  "-s",         "records",
                                   "--html", page.string(), "--html", page.string()};
  // execv wants an array of char pointers that ends with a null. They point into the strings of
  // `args`, which therefore must not change before the call.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Blocked signals and an ignored SIGINT are both inherited through execv. They are reset here,
    // so that a test started with interrupts held back still gives the program a SIGINT it can
    // receive.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGINT, SIG_DFL);
    // 126 tells the parent that tracing is not allowed, and the test is then skipped. 127 below
    // would mean that the program could not be started.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(126);
    ::raise(SIGSTOP);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // Returns when the child has stopped itself with SIGSTOP, before execv, or when it has ended
  // because tracing was refused.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 126)
    GTEST_SKIP() << "this machine does not let a test trace";
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  // TRACESYSGOOD sets the bit 0x80 on stops at system calls, which tells them from an ordinary
  // SIGTRAP. EXITKILL makes sure that no stopped child outlives the test program.
  ASSERT_EQ(::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL),
            0);

  // Runs the program to its first change of the record file.
  const std::string fd_folder = "/proc/" + std::to_string(child) + "/fd/";
  // `signal` carries a signal meant for the program to the next PTRACE_SYSCALL, which delivers it;
  // 0 resumes the program without one.
  for (int signal = 0;;) {
    ASSERT_EQ(::ptrace(PTRACE_SYSCALL, child, nullptr, signal), 0);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended before it wrote: " << status;
    signal = 0;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      // SIGTRAP and SIGSTOP come from the tracing itself and are swallowed. Others are passed on,
      // so that the program behaves as it would untraced.
      if (WSTOPSIG(status) != SIGTRAP && WSTOPSIG(status) != SIGSTOP) signal = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info call{};
    ASSERT_GT(::ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof call, &call), 0);
    // A system call stops the program on entry and again on exit. Only on entry is the file still
    // unchanged, so exits and other calls are let pass.
    if (call.op != PTRACE_SYSCALL_INFO_ENTRY || call.entry.nr != SYS_ftruncate) continue;
    std::error_code unreadable;
    // The first argument of ftruncate is a file descriptor; its link under /proc gives the path,
    // which tells the record file from others the program may shorten.
    const std::filesystem::path changed =
        std::filesystem::read_symlink(fd_folder + std::to_string(call.entry.args[0]), unreadable);
    if (changed == records) break;
  }
  // Sent while the program stands just before the cut, so the signal is already waiting when the
  // detach lets it run on. The result does not hang on timing.
  ASSERT_EQ(::kill(child, SIGINT), 0);
  ASSERT_EQ(::ptrace(PTRACE_DETACH, child, nullptr, 0), 0);
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  // The program has to end by the signal and not with an exit status, which is how a shell
  // recognises an interrupted command.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  const std::string received = read_file(records);
  EXPECT_GT(received.size(), std::size_t{1} << 20);
  // The new record starts the file, so the torn one with its author line is gone. The size above
  // and the ending below show that the new one is complete.
  EXPECT_EQ(received.rfind("TY  - BOOK\nAB  - aaa", 0), 0u) << received.substr(0, 40);
  EXPECT_TRUE(received.ends_with("TI  - big\nDP  - Quorvel\nER  - \n\n"))
      << received.substr(received.size() - std::min<std::size_t>(40, received.size()));
  // The same page was given twice, so a second record would mean that the run had gone on after
  // the interrupt.
  EXPECT_EQ(lines_starting_with(received, "TY  - "), 1u) << "the run went on to the next page";
}

#endif  // !_WIN32

TEST_F(CliTest, BatchEndsWithOneSummaryLineThatCountsEachCaptureOnce) {
  // Puts the record in place beforehand, so both captures of this book, fetched and saved, count
  // as already in its file. /other is the one captured and /missing the one failed.
  write_file(dir.path() / u8"三体.ris", read_file(testdata("capture_book.ris")));
  EXPECT_EQ(run({"-o", dir.path().string(), site.url("/book"), site.url("/other"),
                 site.url("/missing"), "--html", testdata("capture_book.html").string()}),
            1);
  EXPECT_TRUE(err.str().ends_with("\nquorvel2ris: 1 captured, 1 failed, 2 already in its file\n"))
      << err.str();
  EXPECT_EQ(lines_starting_with(err.str(), "quorvel2ris: 1 captured"), 1u) << err.str();
}

// ISBNs go wherever addresses go; the catalogue (here on loopback) sends each on to its page.
TEST_F(CliTest, IsbnsAreCapturedFromArgumentsAndListsThroughTheSite) {
  // The ten-digit form of the book given as an argument below. With 978 in front, the twelve
  // digits before the check digit have the weighted sum 130, so the check digit is 0 and both
  // forms ask for 9787536692930.
  in.str("# books by number\n7-5366-9293-5\n");
  EXPECT_EQ(
      run({"--site", site.url("/"), "-o", dir.path().string(), "978-7-5366-9293-0", "-i", "-"}), 0)
      << err.str();
  EXPECT_EQ(out.str(), folder() + "三体.ris\n" + folder() + "三体.ris\n");
  // The argument comes before the list's line. Each asks for the ISBN's address and is sent on to
  // /book, which makes two requests a capture.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/isbn/9787536692930/", "/book",
                                                    "/isbn/9787536692930/", "/book"}));
  // The expected record is built with the ISBN's address, not with /book, where the request ends.
  const std::string record = capture_book_record(site.url("/isbn/9787536692930/"));
  EXPECT_EQ(read_file(dir.path() / u8"三体.ris"), record + record);
}

TEST_F(CliTest, IsbnWithAWrongCheckDigitFailsAtOnceAndSaysSo) {
  // With weights 1 and 3 in turn, the first twelve digits add up to 130, a multiple of 10, so the
  // check digit would have to be 0 and not 1.
  EXPECT_EQ(run({"--site", site.url("/"), "-o", dir.path().string(), "9787536692931"}), 1);
  EXPECT_EQ(err.str(),
            "quorvel2ris: 9787536692931: \"9787536692931\" is not a valid ISBN: its check digit, "
            "the last one, does not match the others; check the number\n");
  // The digit is checked before any traffic: there is no request, no pause and no file.
  EXPECT_EQ(site.requests(), 0);
  EXPECT_EQ(pauses, 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A page that declares a character set made of terminal commands, and a title whose line break
// would forge a line of its own: both reach standard error and standard output as escapes.
TEST_F(CliTest, ControlCharactersFromOutsideReachTheTerminalAsEscapes) {
  const std::filesystem::path page = dir.path() / "page.html";
  // The character set's name holds sequences a terminal would obey. It is put there because the
  // warning about an unknown character set repeats the name.
  write_file(page,
             "<meta charset=\"x\033]0;OWNED\007\033[8m\"><title>t</title><div id=\"info\"></div>");
  // File names reach the messages too, as the source of the capture, and on POSIX systems they may
  // hold line feeds and escapes.
  const std::string named = (dir.path() / "line\nbreak\x1b.html").string();
  std::filesystem::copy_file(page, named);
  // The missing file makes the status 1. The byte 9B in its name is no valid UTF-8 by itself, yet
  // an 8-bit terminal takes it for the start of a control sequence.
  EXPECT_EQ(run({"-o", dir.path().string(), "--html", page.string(), "--html", named, "--html",
                 (dir.path() / "missing\x9b.html").string()}),
            1);
  EXPECT_EQ(err.str().find('\033'), std::string::npos) << err.str();
  EXPECT_EQ(err.str().find('\x9b'), std::string::npos);
  EXPECT_NE(err.str().find("\\x1b]0;"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("line\\nbreak\\x1b.html: warning: "), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("missing\\x9b.html: cannot read"), std::string::npos) << err.str();
  const std::string said = err.str();
  // As many line feeds as lines with the program's name: a line break let through from a name or a
  // page would add a line without it and upset the balance.
  EXPECT_EQ(lines_starting_with(said, "quorvel2ris: "),
            static_cast<std::size_t>(std::count(said.begin(), said.end(), '\n')))
      << "a line that does not come from the program: " << said;
}

TEST_F(CliTest, EveryUsageErrorIsOneLineStartingWithTheProgramsName) {
  const std::string missing = (dir.path() / "missing").string();
  const std::string file = (dir.path() / "file").string();
  write_file(file, "x");
  static const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"-o", missing, "http://127.0.0.1:1/"},
       "--output-dir: the output folder " + missing + " does not exist"},
      {{"-o", file, "http://127.0.0.1:1/"},
       "--output-dir: the output folder " + file + " is not a folder"},
      {{"--no-such-option"}, "--no-such-option"},
      {{"--timeout"}, "--timeout"},
      {{"--site", "book.quorvel.example", "9787536692930"},
       "--site: the site must be an http or https address"},
      {{"--site", "https://x.example/?q", "9787536692930"}, "--site: the site must be"},
      {{"--cookie-file", missing, "http://127.0.0.1:1/"}, "does not exist"},
      {{}, "nothing to capture"},
      {{"-s", "a/b\x1b", "http://127.0.0.1:1/"}, "a/b\\x1b holds a path separator"},
  };
  for (const auto& c : cases) {
    err.str("");
    EXPECT_EQ(run(c.args), 2) << c.says;
    EXPECT_EQ(err.str().rfind("quorvel2ris: ", 0), 0u) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    const std::string said = err.str();
    // Exactly one line feed, so errors found by the option parser and those found later look
    // alike, and a script can read one error a line.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }
}

TEST_F(CliTest, HelpAndVersionSucceed) {
  // Help that was asked for goes to standard output with status 0, and no source is needed for it.
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(out.str().find("--output-dir"), std::string::npos);
  out.str("");
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out.str().rfind("quorvel2ris ", 0), 0u);
}

TEST_F(CliTest, EmptyAddressListIsNoFailure) {
  in.str("# nothing yet\n");
  // A list that holds nothing but a comment gives no capture and status 0, while a command line
  // that names no source at all is wrong usage.
  EXPECT_EQ(run({"-i", "-"}), 0);
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quorvel
