/*
 * Runs whole captures, from a pasted address or a saved page to the record file on disk, against
 * scripted servers on the loopback. The fixture's hooks take the place of real waiting and note
 * pauses and retries, so a test can check what was asked of the network and how long the capture
 * meant to pause, as well as the file and the result. Failure tests pin the message and also look
 * at the folder, since a failed capture must leave nothing behind. Tests change `settings` and
 * `hooks` before they call the capture, and use a folder of their own where records of the same
 * title would meet in one file.
 */
#include "capture/capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <vector>

#include "book/book_parse.h"
#include "fetch/cookie_scope.h"
#include "fetch/default_headers.h"
#include "platform/platform.h"
#include "tests/support/book_site.h"
#include "tests/support/gzip_zeros.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::BookSite;
using testing::capture_book_record;
using testing::gzip_of_zeros;
using testing::gzip_page;
using testing::hangup_mid_body;
using testing::read_file;
using testing::redirect;
using testing::run_concurrently;
using testing::ScopedTempDir;
using testing::ScriptedServer;
using testing::stall_after_head;
using testing::Step;
using testing::streamed_page;
using testing::testdata;
using testing::write_file;

/// The name of a failure that the fetch tries again after, for a test's record of retries.
std::string retry_name(const FetchEvent& event) {
  // Two names cover all kinds: a refused connection, a reset and a close in the middle of the body
  // all count as ConnectionError, and only a read time-out is told apart.
  return event.kind == FetchEvent::Kind::read_timeout ? "ReadTimeout" : "ConnectionError";
}

// GoogleTest builds a new fixture for each test, so the site, the folder, the settings and the
// recorded sleeps start afresh. A test that replaces a hook therefore needn't put the old one
// back.
class CaptureTest : public ::testing::Test {
 protected:
  // The hooks keep a pointer to this fixture, so they may run only while it lives; the captures
  // here are called directly from the test bodies, which keeps to that.
  CaptureTest() {
    settings.folder = dir.path();
    settings.timeout = 2;
    // Returns at once, so the 1.5 s pause costs a test nothing but still shows up in `sleeps`. The
    // stop token is ignored here; tests of cancelling put in a hook that heeds it.
    hooks.wait.sleep = [this](std::chrono::milliseconds duration, std::stop_token) {
      sleeps.push_back(duration);
    };
    // Names are joined without a separator: a time-out followed by a lost connection reads
    // "ReadTimeoutConnectionError". An empty string means the fetch reported no failed try.
    hooks.fetch.on_retry = [this](const FetchEvent& event) { reports += retry_name(event); };
  }

  // Works on a copy, so a series given to one call doesn't carry over to the next. Leaving
  // `series` out clears whatever `settings.series` holds, for this call only.
  CaptureResult capture(const std::string& path,
                        const std::optional<std::string>& series = std::nullopt) {
    CaptureSettings given = settings;
    given.series = series;
    return capture_address(site.url(path), given, hooks);
  }

  /// The test's settings, with the records going to `folder`.
  CaptureSettings into(const ScopedTempDir& folder) const {
    // Copied at the time of the call, so changes a test has made to `settings`, such as its
    // headers, come along while `settings.folder` stays on `dir`.
    CaptureSettings given = settings;
    given.folder = folder.path();
    return given;
  }

  // Counts whatever lies directly in the folder, not just .ris files, so a count of 0 also rules
  // out a temporary file left behind. The default-constructed iterator is the end of the listing.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
  }

  BookSite site;
  ScopedTempDir dir;
  CaptureSettings settings;
  CaptureHooks hooks;
  // Durations asked of the sleep hook, in order: 1500 ms for the pause after a fetch, 50 ms for
  // each step of waiting on a file that another program holds.
  std::vector<std::chrono::milliseconds> sleeps;
  std::string reports;
};

TEST_F(CaptureTest, AppendsRecordToFileNamedAfterTitle) {
  const CaptureResult result = capture("/book");

  EXPECT_EQ(result.title, "三体");
  EXPECT_EQ(result.path, dir.path() / u8"三体.ris");
  EXPECT_TRUE(result.warnings.empty());
  EXPECT_EQ(read_file(result.path), capture_book_record(site.url("/book")));
  // The result says what was appended, for a front end to show and to take back.
  EXPECT_EQ(result.record_text, capture_book_record(site.url("/book")));
  EXPECT_EQ(result.record.title, "三体");
  // One pause, asked for even though a single page was fetched: the wait belongs to each fetched
  // capture, not to the gap between two of them.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{1500ms});
  EXPECT_EQ(reports, "");
}

// A duplicate is flagged but not refused. The file must hold the same bytes twice with nothing in
// between, as a record brings its own closing blank line.
TEST_F(CaptureTest, SecondCaptureAppendsTheRecordAgain) {
  capture("/book");
  const CaptureResult second = capture("/book");
  const std::string record = capture_book_record(site.url("/book"));
  EXPECT_EQ(read_file(dir.path() / u8"三体.ris"), record + record);
  EXPECT_EQ(second.warnings,
            std::vector<std::string>{"already in " + platform::utf8_of(dir.path() / u8"三体.ris") +
                                     "; appended again"});
  EXPECT_TRUE(second.already_in_file);
}

TEST_F(CaptureTest, CaptureWarnsOfWhatTheReaderShouldCheck) {
  static const struct {
    std::string name;
    // The text, then the declared character set that could not be decoded, then the overrule. An
    // overrule holds what the page declares and what it was read as: an empty first part means
    // nothing was declared, an empty second one that no likely character set fitted the bytes.
    DecodedPage page;
    std::string warning;  // empty: none
  } cases[] = {
      // Decoded before the capture sees it, as the fetch and the saved-page read do
      // (decode_page), which tell what they could not decode.
      {"page declaring a character set it was decoded from",
       {R"(<meta charset="gbk"><title>书 (Quorvel)</title><div id="info"></div>)"},
       ""},
      {"page declaring a character set that cannot be decoded",
       {R"(<meta charset="x-klingon"><title>书 (Quorvel)</title><div id="info"></div>)",
        "x-klingon"},
       "the page declares the character set x-klingon, which quorvel2ris cannot decode, so it "
       "was read as UTF-8; check the record's text"},
      {"page whose bytes were read otherwise than it declares",
       {R"(<title>书 (Quorvel)</title><div id="info"></div>)", std::nullopt,
        CharsetOverrule{"utf-8", "GB18030"}},
       "the page declares the character set utf-8, but its bytes are GB18030, so it was read as "
       "GB18030; check the record's text"},
      {"page declaring nothing, whose bytes are not UTF-8",
       {R"(<title>书 (Quorvel)</title><div id="info"></div>)", std::nullopt,
        CharsetOverrule{"", "GB18030"}},
       "the page declares no character set and its bytes are not UTF-8, so it was read as "
       "GB18030; check the record's text"},
      {"page most of whose text could not be read",
       {R"(<title>书 (Quorvel)</title><div id="info"></div>)", std::nullopt,
        CharsetOverrule{"utf-8", ""}},
       "most of the page's bytes beyond ASCII are not valid utf-8, nor in any other likely "
       "character set, and were dropped; check the record's text"},
      {"empty title",
       {R"(<title> (Quorvel)</title><div id="info"></div>)"},
       "the title came out empty, so the record went to the file \".ris\""},
      {"title of refused characters only",
       {R"(<title>/?*</title><div id="info"></div>)"},
       "the title came out empty, so the record went to the file \".ris\""},
  };
  for (const auto& c : cases) {
    // Several cases share the title 书, and in a common folder the later ones could bring the
    // warning about a record already in the file, which is not what they test.
    ScopedTempDir folder;
    const CaptureResult result = capture_saved_page(c.page, into(folder));
    // The whole list is compared, so a case fails on an extra warning as well as on a missing or
    // differently worded one.
    const std::vector<std::string> expected =
        c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning};
    EXPECT_EQ(result.warnings, expected) << c.name;
  }
}

// With a series given, the file takes the series' name and the books' own titles no longer choose
// it, which is how two different titles meet in one file.
TEST_F(CaptureTest, SeriesCollectsTwoBooksInOneFile) {
  const CaptureResult first = capture("/book", "科幻");
  const CaptureResult second = capture("/other", "科幻");

  EXPECT_EQ(first.path, dir.path() / u8"科幻.ris");
  EXPECT_EQ(second.path, first.path);
  EXPECT_EQ(second.title, "球状闪电");
  const std::string text = read_file(first.path);
  // `rfind` with position 0 can match only at the very start, so this asks whether the file begins
  // with the first book's record, untouched by the second capture.
  EXPECT_EQ(text.rfind(capture_book_record(site.url("/book")), 0), 0u);
  // The leading line break makes sure that TI starts a line of its own, and so that the second
  // record was not run on to the end of the first.
  EXPECT_NE(text.find("\nTI  - 球状闪电\n"), std::string::npos);
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(CaptureTest, PageWithoutBookInformationFailsAndWritesNothing) {
  // A sign-in page, as a stale cookie brings it, and a saved page of another kind.
  for (const auto& attempt : std::initializer_list<std::function<void()>>{
           [&] { capture("/login"); },
           [&] {
             capture_saved_page({"<title>全部版本</title><div class=\"editions\"></div>"},
                                settings);
           }}) {
    // Both attempts must end in the same ParseError. ADD_FAILURE only notes the failure and lets
    // the loop go on, so one attempt that wrongly succeeds doesn't hide the other.
    try {
      attempt();
      ADD_FAILURE() << "a page without book information gave a record";
    } catch (const ParseError& error) {
      // Made a string_view so that the characters are compared and not the address of the message.
      EXPECT_EQ(std::string_view(error.what()), no_book_information);
    }
  }
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(CaptureTest, MissingPageFailsAfterThePauseWithoutFile) {
  EXPECT_THROW(capture("/missing"), PageStatusError);
  // The pause follows an answer of the site even when that answer is a failure, so that a run of
  // bad addresses is slowed down like a run of good ones.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{1500ms});
  // A status is an answer, not a fault of the connection, so it is not tried again.
  EXPECT_EQ(site.requests(), 1);
  EXPECT_EQ(files_in_dir(), 0u);
}

// Statuses fall into groups with one wording each: 404 and 410 for no page, 401, 403 and 429 for a
// refusal that a fresh cookie may lift, 500 and 503 for a failing site. 400 stands for the rest,
// which get the plain sentence.
TEST_F(CaptureTest, StatusOtherThanOkSaysWhatItMeansAndWhatToDo) {
  testing::LoopbackServer server;
  // Answers with the status named in the path: "/status/404" matches with "404" as its first
  // group, which becomes the response's status. The body is an HTML page without book information,
  // so the test also shows that the status is judged ahead of the page's content.
  server.server().Get(R"(/status/(\d+))", [](const httplib::Request& request,
                                             httplib::Response& response) {
    response.status = std::stoi(request.matches[1]);
    response.set_content("<html><head><title>Error (Quorvel)</title></head></html>", "text/html");
  });
  server.start();
  const struct {
    int status;
    std::string message;
  } cases[] = {
      {404, "the site has no page at this address (HTTP status 404)"},
      {410, "the site has no page at this address (HTTP status 410)"},
      {401,
       "the site refused the request (HTTP status 401): open the page in your browser, sign "
       "in, and save a fresh cookie"},
      {403,
       "the site refused the request (HTTP status 403): open the page in your browser, sign "
       "in, and save a fresh cookie"},
      {429,
       "the site refused the request (HTTP status 429): open the page in your browser, sign "
       "in, and save a fresh cookie"},
      {500, "the site is failing (HTTP status 500); try again later"},
      {503, "the site is failing (HTTP status 503); try again later"},
      {400, "no page: the site answered with HTTP status 400 instead of the page"},
  };
  for (const auto& c : cases) {
    const std::string url = server.url("/status/" + std::to_string(c.status));
    try {
      capture_address(url, settings, hooks);
      ADD_FAILURE() << c.status << ": no failure";
    } catch (const PageStatusError& error) {
      // `message` is a std::string, so this compares text although `what()` gives a plain pointer.
      EXPECT_EQ(error.what(), c.message) << c.status;
      EXPECT_EQ(error.status(), c.status);
    }
  }
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(CaptureTest, TellsEachStepInWords) {
  // One step for each try: a stall, two resets, then the page. The two kinds of failure are
  // counted apart, so after the one time-out the first reset is again "1 of 10" and the second is
  // "2 of 10".
  ScriptedServer server({Step{testing::Move::stall}, Step{testing::Move::reset},
                         Step{testing::Move::reset},
                         testing::page(testing::book_page("Steps", "told"))});
  // Keeps the stalled try short, and reappears in the words: "no answer in 0.2 s" must show the
  // fraction and not a rounded 0.
  settings.timeout = 0.2;
  std::vector<std::string> steps;
  hooks.progress = [&steps](const std::string& words) { steps.push_back(words); };
  capture_address(server.url("/book"), settings, hooks);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "fetching " + server.url("/book"),
                       "no answer in 0.2 s, trying again (1 of 10)",
                       "lost the connection, trying again (1 of 10)",
                       "lost the connection, trying again (2 of 10)",
                       "pausing 1.5 s so as not to hammer the site",
                       "writing the record",
                   }));
  EXPECT_EQ(reports, "ReadTimeoutConnectionErrorConnectionError") << "the events still go out";
}

// Eleven tries are the first one and ten more, which is why the progress counts up to "10 of 10"
// while the message speaks of 11.
TEST_F(CaptureTest, TellsWhenItGivesUp) {
  std::vector<std::string> steps;
  hooks.progress = [&steps](const std::string& words) { steps.push_back(words); };
  try {
    capture_address(testing::refused_url("/book"), settings, hooks);
    ADD_FAILURE() << "no failure";
  } catch (const FetchGaveUp& error) {
    EXPECT_STREQ(error.what(),
                 "could not connect to 127.0.0.1 (connection refused) after 11 tries; check the "
                 "address and the network");
  }
  // Nothing came, so nothing is paused for before the failure.
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[10], "no connection, trying again (10 of 10)");
  EXPECT_EQ(steps[11], "no connection; giving up after 11 tries");
  EXPECT_EQ(files_in_dir(), 0u);
}

TEST_F(CaptureTest, PageInGbkIsDecodedAsItDeclares) {
  for (const char* path : {"/gbk", "/gbk-meta"}) {
    // Both pages have the same title and so the same file name; a folder each keeps the second
    // from being appended to the first one's file.
    ScopedTempDir folder;
    const CaptureResult result = capture_address(site.url(path), into(folder), hooks);
    EXPECT_EQ(result.title, "一座山") << path;
    EXPECT_EQ(result.path, folder.path() / u8"一座山.ris") << path;
    EXPECT_TRUE(result.warnings.empty()) << path;
    const std::string text = read_file(result.path);
    // The message carries the whole file, because wrongly decoded text is easier to recognise than
    // a bare "not found".
    EXPECT_NE(text.find("AB  - 山水之间。\n"), std::string::npos) << path << ":\n" << text;
    EXPECT_NE(text.find("PB  - 测试出版社\n"), std::string::npos) << path << ":\n" << text;
  }
}

// A misconfigured mirror serves a GBK page as UTF-8: read as UTF-8, every Chinese character
// would vanish without a word.
TEST_F(CaptureTest, PageInGbkServedAsUtf8IsReadAsGbkWithAWarning) {
  // The header says utf-8 while the body is GBK, so following the declaration and following the
  // bytes lead to different text.
  ScriptedServer mirror({Step{testing::Move::answer,
                              {testing::response(200, testing::gbk_book_page(false),
                                                 "Content-Type: text/html; charset=utf-8\r\n")}}});
  const CaptureResult result = capture_address(mirror.url("/gbk"), settings, hooks);
  EXPECT_EQ(result.title, "一座山");
  const std::string text = read_file(result.path);
  EXPECT_NE(text.find("AB  - 山水之间。\n"), std::string::npos) << text;
  // The warning says GB18030 for a GBK page: GB18030 extends GBK, so decoding as the larger set
  // reads the page too.
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"the page declares the character set utf-8, but its bytes "
                                     "are GB18030, so it was read as GB18030; check the record's "
                                     "text"});
}

// The parse's memory grows with the page: no page larger than any book page reaches it.
TEST_F(CaptureTest, PageLargerThanAnyBookPageIsRefusedUnread) {
  std::string page = read_file(testdata("capture_book.html"));
  // Pads a good book page with blanks to one byte over the limit: at 8 MiB, 8,388,608 bytes, that
  // is 8,388,609. Size is then its only fault. The sample page must be smaller than the limit, or
  // the unsigned subtraction would wrap round.
  page.append(max_page_bytes + 1 - page.size(), ' ');
  ScriptedServer server({testing::page(page)});
  const std::string refusal =
      "the page is larger than 8 MiB, which no book page is; it was not read, to keep the capture "
      "from using too much memory";
  // A page from the network and one from disk must be refused in the same words, so the limit has
  // to hold on both ways in.
  static const struct {
    const char* what;
    bool fetched;
  } cases[] = {{"fetched", true}, {"saved", false}};
  for (const auto& c : cases) {
    try {
      if (c.fetched) {
        capture_address(server.url("/big"), settings, hooks);
      } else {
        capture_saved_page({page}, settings, hooks);
      }
      ADD_FAILURE() << c.what << ": captured";
    } catch (const ParseError& e) {
      EXPECT_EQ(std::string(e.what()), refusal) << c.what;
    }
  }
  EXPECT_EQ(files_in_dir(), 0u);
  // Cutting off the one extra byte leaves exactly the limit, which must still be captured: the
  // limit itself is allowed, and only more than that is refused.
  page.resize(max_page_bytes);
  EXPECT_EQ(capture_saved_page({page}, settings, hooks).title, "三体");
}

TEST_F(CaptureTest, SaysWhenTheCookieWasKeptBackOrItsFileIsReadableByOthers) {
  // Addresses elsewhere reach a proxy on this computer, standing in for the site there.
  const testing::Step page_elsewhere = testing::page(testing::book_page("别处", "别处的书。"));
  ScriptedServer proxy({page_elsewhere, page_elsewhere});
  // A site on this computer that sends its address on to another host.
  ScriptedServer redirecting({testing::redirect("http://book.quorvel.example/subject/1/")});
  // Kept in a variable so that the characters behind `c_str()` outlive the expression in the next
  // line.
  const std::string proxy_address = proxy.url("");
  testing::ScopedEnv http_proxy("http_proxy", proxy_address.c_str());
  // Exceptions set on the machine that runs the tests could send requests for the other host past
  // the local proxy and out to the network; both spellings are overridden for the length of the
  // test.
  testing::ScopedEnv no_proxy("no_proxy", nullptr);
  testing::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const std::string readable = "the cookie file F is readable by other users; run chmod 600 F";
  const HeaderMap with_cookie = default_headers("sid=made-up");

  // What decides is where the page comes from: a cookie is kept back for another host, whether the
  // address names that host at once or a redirect leads there. `site` is on this computer and gets
  // the cookie.
  const struct {
    const char* what;
    std::string url;
    HeaderMap headers;
    std::vector<std::string> warnings;
  } cases[] = {
      {"this computer", site.url("/other"), with_cookie, {readable}},
      {"no cookie to keep back", site.url("/other"), default_headers(std::nullopt), {}},
      {"another host",
       "http://book.quorvel.example/subject/1/",
       with_cookie,
       {std::string(cookie_withheld_warning)}},
      {"a redirect to another host",
       redirecting.url("/isbn/1/"),
       with_cookie,
       {std::string(cookie_withheld_warning)}},
  };
  for (const auto& c : cases) {
    ScopedTempDir folder;
    settings.headers = c.headers;
    // Given in all four cases but expected in the first alone, where there is a cookie and it was
    // not kept back. A warning about the cookie's file is of no use when no cookie was there to
    // send or when it was withheld.
    settings.cookie_warnings = {readable};
    const CaptureResult result = capture_address(c.url, into(folder), hooks);
    EXPECT_EQ(result.warnings, c.warnings) << c.what;
  }
  // The two cases that end at the other host account for both requests, so requests to this
  // computer did not go through the proxy although `http_proxy` was set.
  EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST_F(CaptureTest, BadAddressFailsAtOnceWithoutPauseOrFile) {
  static const struct {
    std::string address;
    // A part of the message that must occur in it, not the whole text.
    std::string said;
  } cases[] = {
      {"", "the address is empty"},
      {" \n\t", "the address is empty"},
      {"not an address", "\"not an address\" is not a web address"},
      {"ftp://127.0.0.1/x", "is not a web address"},
      {"file:///etc/hostname", "is not a web address"},
      {"127.0.0.1/subject/1/", "is not a web address"},
      {"https://127.0.0.1/" + std::string(max_address_bytes, 'a'),
       "the address is longer than 8 KiB, which no book page's address is; check it"},
      {"http://", "is not a web address"},
      {"https://user@/x", "is not a web address"},
      {"http://127.0.0.1/a b", "is not a web address"},
      {"978-7-5366-9293-1", "\"978-7-5366-9293-1\" is not a valid ISBN: its check digit"},
      {"753669293X", "check digit"},
      {"978753669293", "it has 12 digits"},
  };
  for (const auto& c : cases) {
    try {
      capture_address(c.address, settings, hooks);
      ADD_FAILURE() << "captured " << c.address;
    } catch (const AddressError& e) {
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos)
          << c.address << ": " << e.what();
    }
  }
  // No pause, no retry and no file: the address is judged before anything is fetched, so a typing
  // error costs the reader no waiting.
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(reports, "");
  EXPECT_EQ(files_in_dir(), 0u);
}

// The catalogue answers an ISBN's address with a redirect to the book's page.
TEST_F(CaptureTest, IsbnIsCapturedFromTheSitesIsbnAddress) {
  // ISBN addresses are built on `settings.site`; without this line the test would ask the real
  // catalogue instead of the server on the loopback.
  settings.site = site.url("/");
  // Two spellings of one book. The ten-digit 7536692935 drops its check digit 5, gains 978 in
  // front and gets the new check digit 0, which gives 9787536692930, the same number as the first
  // with its hyphens removed.
  for (const std::string isbn : {"978-7-5366-9293-0", "7536692935"}) {
    ScopedTempDir folder;
    const CaptureResult result = capture_address(isbn, into(folder), hooks);
    EXPECT_EQ(result.title, "三体") << isbn;
    // The record keeps the ISBN's address that was asked for, not "/book", where the redirect
    // ended.
    EXPECT_EQ(read_file(result.path), capture_book_record(site.url("/isbn/9787536692930/")))
        << isbn;
  }
  // Two requests for each capture, the ISBN's address and then the page it redirects to, and both
  // spellings ask for the same path.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/isbn/9787536692930/", "/book",
                                                    "/isbn/9787536692930/", "/book"}));
}

// An ISBN the catalogue does not know is no missing page at some address.
TEST_F(CaptureTest, AnIsbnTheCatalogueDoesNotKnowSaysSo) {
  settings.site = site.url("/");
  try {
    // The check digit is right (the weighted sum of the first twelve digits is 73, so 7 makes it
    // 80), so the number passes the ISBN check and the refusal really comes from the site's 404.
    capture_address("978-7-02-000220-7", settings, hooks);
    ADD_FAILURE() << "captured";
  } catch (const PageStatusError& e) {
    EXPECT_EQ(e.status(), 404);
    EXPECT_STREQ(e.what(), "the catalogue has no book with ISBN 9787020002207");
  }
  EXPECT_EQ(files_in_dir(), 0u);
}

// What a reader pastes: an address alone, the site's share text, an address of the catalogue
// without its scheme.
TEST(PastedAddress, FindsTheAddressInWhatAReaderPastes) {
  static const struct {
    std::string pasted;
    std::string address;
  } cases[] = {
      {"  https://book.quorvel.example/subject/123/\n",
       "https://book.quorvel.example/subject/123/"},
      {"【书名】 https://book.quorvel.example/subject/123/ （分享自 Quorvel）",
       "https://book.quorvel.example/subject/123/"},
      {"【书名】https://book.quorvel.example/subject/123/（分享自 Quorvel）",
       "https://book.quorvel.example/subject/123/"},
      {"见 HTTP://127.0.0.1:8080/book。", "HTTP://127.0.0.1:8080/book"},
      {"“https://book.quorvel.example/subject/1/”", "https://book.quorvel.example/subject/1/"},
      {"a http://first/ and https://second/", "http://first/"},
      {"book.quorvel.example/subject/123/", "https://book.quorvel.example/subject/123/"},
      {"quorvel.example", "https://quorvel.example"},
      {"m.Book.Quorvel.Example:443/subject/1/?x#y",
       "https://m.Book.Quorvel.Example:443/subject/1/?x#y"},
      // Left for web_address to judge.
      {"notquorvel.example/subject/1/", "notquorvel.example/subject/1/"},
      {"quorvel.example.evil/subject/1/", "quorvel.example.evil/subject/1/"},
      {"127.0.0.1/subject/1/", "127.0.0.1/subject/1/"},
      {"http://127.0.0.1/a b", "http://127.0.0.1/a b"},
      {"ftp://book.quorvel.example/x", "ftp://book.quorvel.example/x"},
      {"978-7-5366-9293-0", "978-7-5366-9293-0"},
      {"not an address", "not an address"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pasted_address(c.pasted), c.address) << c.pasted;
  }
  // `web_address` picks the address out by itself, so a caller may hand it the raw paste.
  EXPECT_EQ(web_address("【书名】 https://book.quorvel.example/subject/123/ （分享自 Quorvel）"),
            "https://book.quorvel.example/subject/123/");
  EXPECT_EQ(web_address("book.quorvel.example/subject/123/"),
            "https://book.quorvel.example/subject/123/");
}

TEST_F(CaptureTest, ASharedTextIsCapturedFromTheAddressInIt) {
  const CaptureResult result =
      capture_address("【三体】 " + site.url("/book") + " （分享自 Quorvel）", settings, hooks);
  // The expected record holds the bare address, so neither the title in brackets nor the words
  // after the address may leak into it.
  EXPECT_EQ(read_file(result.path), capture_book_record(site.url("/book")));
}

TEST_F(CaptureTest, BeforeWriteIsToldOnceAndItsCancelLeavesNoFile) {
  int told = 0;
  // Counts its calls: a front end may use the hook to mark the point where writing begins, so a
  // second call in one capture would mislead it.
  hooks.before_write = [&] { ++told; };
  capture("/book");
  EXPECT_EQ(told, 1);

  // The first folder already holds the file from the successful capture above; an empty one shows
  // that the cancelled capture made none.
  ScopedTempDir folder;
  // Throwing is how this hook calls the capture off. The exception passes through to the caller,
  // and since the hook runs ahead of the write there is no file to clean up.
  hooks.before_write = [] { throw Cancelled(); };
  EXPECT_THROW(capture_address(site.url("/book"), into(folder), hooks), Cancelled);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Addresses copied from a browser or a list often bring blanks or a line break along.
TEST_F(CaptureTest, BlanksAroundTheAddressAreDropped) {
  const CaptureResult result = capture_address("  " + site.url("/book") + "\r\n", settings, hooks);
  EXPECT_EQ(result.title, "三体");
  EXPECT_EQ(files_in_dir(), 1u);
}

TEST_F(CaptureTest, StopDuringThePauseCancelsBeforeWriting) {
  std::stop_source stop;
  hooks.wait.stop = stop.get_token();
  // Asks for the stop from inside the pause, then hands over to the real sleep with the capture's
  // token, so the cancel arrives in the middle of waiting, without a second thread or any timing.
  hooks.wait.sleep = [&stop](std::chrono::milliseconds duration, std::stop_token token) {
    stop.request_stop();
    interruptible_sleep(duration, token);
  };
  EXPECT_THROW(capture("/book"), Cancelled);
  EXPECT_EQ(files_in_dir(), 0u);
}

// The window passes its stop token in the hooks; another capture holding the file must not keep
// Esc or Quit waiting.
TEST_F(CaptureTest, StopWhileAnotherCaptureHoldsTheFileEndsTheCaptureAtOnce) {
  const std::filesystem::path file = dir.path() / u8"三体.ris";
  // Holds the record's file until `finish()` is called. The file exists and is empty from here on,
  // which is why the check after the cancel reads it and expects no text.
  testing::OtherWriter other(file);
  std::stop_source stop;
  hooks.wait.stop = stop.get_token();
  hooks.wait.sleep = [&](std::chrono::milliseconds duration, std::stop_token token) {
    sleeps.push_back(duration);
    stop.request_stop();
    interruptible_sleep(duration, token);
  };
  // A saved page is not fetched, so the sleep hook is reached only through the wait for the file
  // and not through the 1.5 s pause.
  EXPECT_THROW(capture_saved_page({read_file(testdata("capture_book.html"))}, settings, hooks),
               Cancelled);
  // A single step of 50 ms: the stop is noticed within the step in which it is asked for, and the
  // capture doesn't try for the file again.
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{50ms});
  EXPECT_EQ(read_file(file), "");

  // Without a stop the capture waits its turn in the same steps, saying whom for, and then
  // writes.
  hooks.wait.stop = {};
  sleeps.clear();
  hooks.wait.sleep = [&](std::chrono::milliseconds duration, std::stop_token) {
    sleeps.push_back(duration);
    // Lets go of the file during the third step, so the capture finds it held before each of three
    // steps and free after the last. That makes exactly 3 sleeps, and no second thread is needed.
    if (sleeps.size() == 3) other.finish();
  };
  std::vector<std::string> steps;
  hooks.progress = [&steps](const std::string& words) { steps.push_back(words); };
  capture_saved_page({read_file(testdata("capture_book.html"))}, settings, hooks);
  EXPECT_EQ(sleeps.size(), 3u);
  EXPECT_EQ(read_file(file), read_file(testdata("capture_book.ris")));
  // The wait is told once, although three steps were slept, so a long wait doesn't flood the
  // progress display.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "writing the record",
                       "waiting for another program writing " + platform::utf8_of(file),
                   }));
}

TEST_F(CaptureTest, SavedPageIsCapturedWithoutFetch) {
  const CaptureResult result =
      capture_saved_page({read_file(testdata("capture_book.html"))}, settings);
  EXPECT_EQ(read_file(result.path), read_file(testdata("capture_book.ris")));
  // The site is running and would have counted a request, so 0 shows that the page's own text was
  // enough.
  EXPECT_EQ(site.requests(), 0);
}

TEST_F(CaptureTest, FileIsNamedAfterTheTitleAsTheReaderSeesIt) {
  static const struct {
    // Names are built from the decoded title: "&amp;" becomes "&", line breaks and runs of blanks
    // become one blank or vanish at the ends, and a non-breaking space counts as a blank like the
    // others. The site's "(Quorvel)" is dropped.
    std::string_view title_element;
    std::string_view file;
  } cases[] = {
      {"<title>A &amp; B (Quorvel)</title>", "A & B.ris"},
      {"<title>\n    工厂日记 (Quorvel)\n </title>", "工厂日记.ris"},
      {"<title>1984&nbsp;Nineteen   Eighty-Four (Quorvel)</title>",
       "1984 Nineteen Eighty-Four.ris"},
  };
  for (const auto& c : cases) {
    // About the least that passes as a book page: the element with the id "info" may be empty but
    // has to be there.
    const std::string page = "<html><head>" + std::string(c.title_element) +
                             "</head><body><div id=\"info\"></div></body></html>";
    const CaptureResult result = capture_saved_page({page}, settings);
    EXPECT_EQ(result.path, dir.path() / std::string(c.file)) << c.title_element;
  }
}

TEST_F(CaptureTest, TheWholeRecordGivesTheFetchedAddressOrTheOneASavedPageGivesItself) {
  const std::string saved = read_file(testdata("capture_book.html"));
  std::string with_own_address = saved;
  // The sample page must contain "</head>"; if it didn't, `find` would give npos and `insert`
  // would throw.
  with_own_address.insert(with_own_address.find("</head>"),
                          R"(<meta property="og:url" content="https://book.example/subject/1/">)");
  // The title with its subtitle.
  static const std::string usual_end = "TI  - 三体\uFF1A地球往事\n";
  // A reference manager makes the UR line a link: only a web address goes there.
  const auto with_address = [&saved](const std::string& address) {
    std::string page = saved;
    page.insert(page.find("</head>"), R"(<meta property="og:url" content=")" + address + "\">");
    return page;
  };
  // Expects the rejected address word for word as the page gives it, so the reader can see what
  // was left out of the record.
  const auto left_out = [](const std::string& address) {
    return "the page gives its address as \"" + address +
           "\", which is no http or https address, so the record has no UR line";
  };
  static const struct {
    const char* name;
    std::string page;  // empty: fetched from the site
    std::string address;
    std::string warning;  // empty: none
  } cases[] = {
      {"fetched", "", site.url("/book"), ""},
      {"saved with og:url", with_own_address, "https://book.example/subject/1/", ""},
      {"saved with an http og:url", with_address("HTTP://book.example/1"), "HTTP://book.example/1",
       ""},
      {"saved without", saved, "", ""},
      {"saved with a script for its address", with_address("javascript:alert(document.cookie)"), "",
       left_out("javascript:alert(document.cookie)")},
      {"saved with a relative address", with_address("/subject/1/"), "", left_out("/subject/1/")},
      {"saved with an address without host", with_address("https:///x"), "",
       left_out("https:///x")},
  };
  for (const auto& c : cases) {
    // Otherwise the record would be appended to the one before it and a repeat would add the
    // warning about a record already in the file. In the first round there is nothing to remove,
    // which is no error.
    std::filesystem::remove(dir.path() / u8"三体.ris");
    const CaptureResult result =
        c.page.empty() ? capture("/book") : capture_saved_page({c.page}, settings, hooks);
    const std::string text = read_file(result.path);
    // Without a usable address the whole line goes, not just its value: LA is then followed
    // directly by DP.
    const std::string address_line = c.address.empty() ? "" : "UR  - " + c.address + "\n";
    EXPECT_TRUE(text.ends_with(usual_end + "SP  - 302\nLA  - zh\n" + address_line +
                               "DP  - Quorvel\nER  - \n\n"))
        << c.name << ":\n"
        << text;
    const std::vector<std::string> warnings =
        c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning};
    EXPECT_EQ(result.warnings, warnings) << c.name;
  }
  // Without the whole record there is no UR line to leave out, and nothing to say.
  settings.core_fields = true;
  std::filesystem::remove(dir.path() / u8"三体.ris");
  EXPECT_TRUE(capture_saved_page({with_address("/subject/1/")}, settings, hooks).warnings.empty());
}

TEST_F(CaptureTest, CoreFieldsLeaveTheWholeRecordsLinesOut) {
  // The short record ends at TI, without SP, LA, UR and DP, and its title lacks the subtitle that
  // the whole record adds. Fetched and saved pages must agree on this.
  settings.core_fields = true;
  const std::string core_end =
      "SN  - 9787536692930\nT2  - 中国科幻基石丛书\nTI  - 三体\nER  - \n\n";
  EXPECT_TRUE(read_file(capture("/book").path).ends_with(core_end));
  std::filesystem::remove(dir.path() / u8"三体.ris");
  EXPECT_TRUE(
      read_file(capture_saved_page({read_file(testdata("capture_book.html"))}, settings).path)
          .ends_with(core_end));
}

// --- A network that fails the capture ---

TEST(CaptureOverAFaultyNetwork, FailsWithoutWritingAndLeavesTheFolderAsItWas) {
  // A fetch that gave up says why.
  const std::string silent =
      "FetchGaveUp: 127.0.0.1 answered too slowly (no data arrived within 0.1 s) after 11 tries; "
      "try again later";
  const std::string closed =
      "FetchGaveUp: lost the connection to 127.0.0.1 (closed in the middle of the page) after 11 "
      "tries; check the network, or try again later";
  // This limit stops the transfer itself and is counted on the unpacked body. It is separate from
  // the 8 MiB above which a page that did arrive is kept from the parse.
  const std::string too_large =
      "FetchError: the page is larger than 64 MiB after decompression; the fetch was stopped";
  // Eleven, not ten: `on_retry` also reports the last failure, after which the fetch gives up
  // instead of trying again.
  const std::vector<std::string> read_timeouts(11, "ReadTimeout");
  const std::vector<std::string> connection_errors(11, "ConnectionError");
  const struct {
    const char* what;
    std::vector<Step> script;
    std::string failure;  // the kind, then how the message starts after the address
    // Stays empty for failures that another try would not mend: a body that is too large, a wrong
    // encoding, a redirect that leads to itself.
    std::vector<std::string> reports = {};
    // Short for the cases that wait for time-outs; long enough for 64 MiB to cross a busy
    // machine's loopback within an attempt (12 time-outs) for those that must not time out.
    double timeout = 0.1;
  } cases[] = {
      {"the head, then silence", std::vector(11, stall_after_head()), silent, read_timeouts},
      {"a close in the middle of the body", std::vector(11, hangup_mid_body()), closed,
       connection_errors},
      // Were the body taken as it is, it would be a page titled like the file already there.
      {"a body marked as gzip that is not",
       {gzip_page("<html><head><title>三体 (Quorvel)</title></head></html>")},
       "FetchError: Unrecognized or bad HTTP Content or Transfer-Encoding"},
      {"gzip unpacking past the limit",
       {gzip_page(gzip_of_zeros(max_body_bytes + 1))},
       too_large,
       {},
       5.0},
      {"a redirect to itself", std::vector(11, redirect("/loop")),
       "FetchError: Number of redirects hit maximum amount"},
      {"a plain body past the limit", {streamed_page(max_body_bytes + 1)}, too_large, {}, 5.0},
  };
  // Carries the title 三体 so that a capture which wrongly went through would append to this very
  // file and be noticed.
  const std::string earlier_record = "TY  - BOOK\nTI  - 三体\nER  - \n\n";
  struct Run {
    std::string failure;
    std::vector<std::string> reports;
    std::vector<std::string> files;
    std::string kept;
  };
  // A thread and a folder each, since the retried cases spend their time waiting for time-outs.
  const auto runs = run_concurrently(cases, [&](const auto& c) {
    ScriptedServer server(c.script);
    ScopedTempDir dir;
    write_file(dir.path() / u8"三体.ris", earlier_record);
    Run run;
    CaptureSettings settings;
    settings.folder = dir.path();
    settings.timeout = c.timeout;
    CaptureHooks hooks;
    hooks.wait.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    hooks.fetch.on_retry = [&run](const FetchEvent& event) {
      run.reports.push_back(retry_name(event));
    };
    try {
      capture_address(server.url("/loop"), settings, hooks);
      run.failure = "none";
    } catch (const ParseError& error) {
      run.failure = std::string("ParseError: ") + error.what();
    } catch (const FetchGaveUp& error) {
      // Handlers are tried in order, so giving up is caught ahead of the general FetchError and
      // keeps its own prefix.
      run.failure = std::string("FetchGaveUp: ") + error.what();
    } catch (const FetchError& error) {
      const std::string message = error.what();
      // Cuts the quoted address off, since the server's port changes from run to run. In `"A":
      // reason` the marker starts at 2, and 2 + 3 skips the quote, the colon and the blank, which
      // leaves "reason".
      run.failure = "FetchError: " + message.substr(message.find("\": ") + 3);
    }
    // Lists the whole folder, so a half-written or temporary file beside the old record would show
    // up as a second name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      run.files.push_back(platform::utf8_of(entry.path().filename()));
      if (run.files.back() == "三体.ris") run.kept = read_file(entry.path());
    }
    return run;
  });

  // Relies on the runs coming back in the order of the cases, whichever thread finishes first.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Run& run = runs[i];
    // A match at the start is enough, so the table may give just the beginning of a long message.
    EXPECT_EQ(run.failure.rfind(c.failure, 0), 0u) << c.what << ": " << run.failure;
    EXPECT_EQ(run.reports, c.reports) << c.what;
    EXPECT_EQ(run.files, std::vector<std::string>{"三体.ris"}) << c.what;
    EXPECT_EQ(run.kept, earlier_record) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
