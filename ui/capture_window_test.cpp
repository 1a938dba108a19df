/*
 * Drives a real CaptureWindow with synthetic keys, clicks and drops, and checks what its label,
 * list, files and requests show. The CaptureWindowTest fixture starts a loopback web server, makes
 * a scratch folder the working directory and shows a window whose waits take no time and whose
 * desktop hand-offs are recorded. A typical test enters an address, starts a capture, lets the
 * event loop run until isCapturing() is false, then reads the results. Captures and server
 * handlers run on other threads, so a gate holds the /slow page back while a test acts in
 * mid-capture, and counters shared with the handlers are atomic or locked. Cleanup has an order:
 * open the gate, drop the window, wait for the capture threads, then let the server go.
 */
#include "ui/capture_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/book_site.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_files.h"
#include "ui/cookie_dialog.h"
#include "ui/find_widget.h"
#include "ui/startup_error.h"

namespace fs = std::filesystem;
using quorvel::testing::Gate;
using quorvel::testing::LoopbackServer;
using quorvel::testing::read_file;
using quorvel::testing::refused_url;
using quorvel::testing::ScopedTempDir;

namespace {

// The title decides the record's file: "Window Test Book (Quorvel)" loses its suffix and is
// written to "Window Test Book.ris", the name that bookFile() expects. Changing the title here
// means changing that method and the tests that spell the name out.
constexpr std::string_view book_page =
    R"(<html><head><title>Window Test Book (Quorvel)</title></head>
<body>
<div class="" id="info">
<span class="pl">出版社:</span> Loopback Press<br/>
<span class="pl">出版年:</span> 2021-4<br/>
<span class="pl">ISBN:</span> 9787000000017<br/>
</div>
</body></html>
)";

// A title and a declared character set that hold markup and terminal commands.
constexpr std::string_view page_with_markup = R"(<html><head>
<meta charset="x)"
                                              "\x1b"
                                              R"([8m<b>SECURITY ALERT</b>">
<title>A &amp;lt; B &lt;font color=red size=7&gt;ALERT&lt;/font&gt; (Quorvel)</title></head>
<body><div class="" id="info"><span class="pl">ISBN:</span> 9787000000017<br/></div></body></html>
)";

// Its title differs from book_page's, so its record goes to a file of its own, "Other Book.ris".
// Tests that capture several pages tell by that name which one the label showed last.
constexpr std::string_view other_book_page =
    R"(<html><head><title>Other Book (Quorvel)</title></head>
<body><div class="" id="info"><span class="pl">ISBN:</span> 9787000000024<br/></div></body></html>
)";

// Has a title but no "info" block, so the fetch succeeds and only the reading of the page can
// fail.
constexpr std::string_view page_without_info =
    "<html><head><title>Bare Book (Quorvel)</title></head><body></body></html>";

/// Makes `dir` the working directory for its lifetime: the window writes where it runs.
class CurrentDirectory {
 public:
  // The old directory is read in the initialiser, before the body switches; the other way round it
  // would remember `dir` itself and never lead back.
  explicit CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  // Going back matters for the folder as well as for later tests: the scratch folder should not be
  // the working directory when it is removed.
  ~CurrentDirectory() { fs::current_path(previous_); }
  // A copy would switch the directory back a second time, when the second object ends, so there is
  // exactly one owner of the change.
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

/// Polls the event loop until `condition` holds; the bound only matters when a test fails.
template <typename Condition>
bool eventually(Condition condition) {
  // qWaitFor handles events between its checks, which is what lets the window learn of a capture's
  // progress; a plain sleep would block that. It returns true as soon as the condition holds and
  // false after 5000 ms, so the callers assert its result.
  return QTest::qWaitFor(condition, 5000);
}

/// Runs the application's event loop until something quits it. A quit with the window open also
/// posts a second quit, for the last window closing; it is dropped here, as it would end the
/// next event loop (a dialog's, in a later test) before that loop starts.
int runEventLoop() {
  // The status tells the callers how the loop ended: 0 when the window quit, 1 when their failsafe
  // timer had to end it.
  const int status = QApplication::exec();
  QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
  return status;
}

// A loopback server, a scratch working directory and one shown window, made afresh for each test.
// Tests choose a page by its path: /book, /other and /info hold books, /bare lacks the book's
// data, /markup and /long have awkward titles, /status/N answers with that status, and /slow
// answers only once the gate is open. The order of the members is part of the design, since they
// are destroyed from the last to the first.
class CaptureWindowTest : public ::testing::Test {
 protected:
  CaptureWindowTest() {
    // Makes a handler that always answers with the given page. The view is copied into the handler
    // but not the text behind it, which is enough because the pages are literals that live as long
    // as the program. A page built at run time needs its own handler, as /long has.
    auto serve = [](std::string_view page) {
      return [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(page), "text/html; charset=utf-8");
      };
    };
    server.server().Get("/book", serve(book_page));
    server.server().Get("/bare", serve(page_without_info));
    server.server().Get("/other", serve(other_book_page));
    server.server().Get("/markup", serve(page_with_markup));
    server.server().Get("/long", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(quorvel::testing::book_page(longTitle(), "long"),
                           "text/html; charset=utf-8");
    });
    // The digits in the path become the response's status: /status/404 answers 404. The page has a
    // title but no book, and the pattern admits digits only, so std::stoi has a number to read.
    server.server().Get(R"(/status/(\d+))", [](const httplib::Request& request,
                                               httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      response.set_content("<html><head><title>Error (Quorvel)</title></head></html>", "text/html");
    });
    // The logger is called once a response has been dealt with, so `requests` counts answered
    // requests. A request held at the gate is not in it yet; tests that need to see one arrive use
    // slowRequests.
    server.server().set_logger(
        [this](const httplib::Request&, const httplib::Response&) { ++requests; });
    // Runs before a route is chosen, so requests held at the gate or without a route are noted
    // too. Returning Unhandled passes the request on to its route; Handled would end it here with
    // an empty answer. The path is noted without its query, so "/slow?second" is listed as
    // "/slow".
    server.server().set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response&) {
          const std::lock_guard lock(pathsMutex);
          paths.push_back(request.path);
          lastCookie = request.get_header_value("Cookie");
          return httplib::Server::HandlerResponse::Unhandled;
        });
    // The count goes up before the wait. A test that sees slowRequests == 1 therefore knows that
    // the capture is in the middle of its fetch and will stay there until gate.open(). With the
    // two lines swapped, the count would rise only after the hold was over.
    server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      ++slowRequests;
      gate.wait();
      response.set_content(std::string(book_page), "text/html; charset=utf-8");
    });
    // Builds the page from the query, whose values arrive decoded: "title=A%26B" gives "A&B". A
    // parameter left out arrives as the empty text, and infoPage then leaves its line out.
    server.server().Get("/info", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content(
          infoPage(request.get_param_value("title"), request.get_param_value("authors"),
                   request.get_param_value("date"), request.get_param_value("isbn")),
          "text/html; charset=utf-8");
    });
    // Started only after the routes and hooks are in place, because from here on the server's own
    // threads read them.
    server.start();

    captureSettings.headers = headers;
    captureSettings.pause = std::chrono::milliseconds(0);
    // Replaces the captures' waiting: it returns at once, so retries and pauses cost the tests no
    // time. It still throws Cancelled once a stop is requested, because a stop during a wait has
    // to end the capture rather than let it go on.
    captureHooks.wait.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
      if (stop.stop_requested()) throw quorvel::Cancelled();
    };
    // Comes last because newWindow copies captureSettings and captureHooks as they are now; a
    // change made to them later reaches only windows made after it.
    window = newWindow();
  }

  /// A window like the test's own, shown, its desktop hand-offs caught.
  std::unique_ptr<CaptureWindow> newWindow(const fs::path& folder = {}) {
    // Works on a copy, so the folder given for one window does not carry over to the next. With
    // the default empty folder the window writes to the working directory, which is the scratch
    // folder.
    quorvel::CaptureSettings given = captureSettings;
    given.folder = folder;
    auto made = std::make_unique<CaptureWindow>(given, captureHooks);
    made->show();
    // Replaced so that no test starts a file manager or another program. The lambda holds the
    // fixture's address, so a window made here must not outlive the test.
    made->openUrl = [this](const QUrl& url) { openedUrls << url; };
    return made;
  }

  /// A book page whose information block gives the authors (separated by commas), the date and
  /// the ISBN, each when not empty.
  static std::string infoPage(const std::string& title, const std::string& authors,
                              const std::string& date, const std::string& isbn) {
    std::string info;
    if (!authors.empty()) {
      std::string links;
      // Cuts the authors at the commas. For "Ann,Bob" the first turn finds the comma at 3, takes
      // "Ann" and moves to 4; the second finds none, so std::min turns npos into the length 7,
      // takes "Bob" and moves to 8, which ends the loop. Because the condition is <=, a trailing
      // comma gives one last, empty author.
      for (std::size_t start = 0; start <= authors.size();) {
        const std::size_t comma = std::min(authors.find(',', start), authors.size());
        if (!links.empty()) links += " / ";
        links += "<a href=\"/author\">" + authors.substr(start, comma - start) + "</a>";
        start = comma + 1;
      }
      info += "<span><span class=\"pl\"> 作者</span>: " + links + "</span><br/>\n";
    }
    if (!date.empty()) info += "<span class=\"pl\">出版年:</span> " + date + "<br/>\n";
    if (!isbn.empty()) info += "<span class=\"pl\">ISBN:</span> " + isbn + "<br/>\n";
    return "<html><head><title>" + title +
           " (Quorvel)</title></head><body>\n<div class=\"\" id=\"info\">\n" + info +
           "</div>\n</body></html>\n";
  }

  /// A title of 300 characters, words of ten letters.
  static std::string longTitle() {
    // Grows to the first whole word at or past 300 characters and is then cut: the first word
    // gives 10, each further one 11 with its blank, so 27 more make 307. Cutting that to 300
    // leaves "Lon" as the last word.
    std::string title;
    while (title.size() < 300) title += title.empty() ? "Longwords0" : " Longwords0";
    return title.substr(0, 300);
  }

  // Only fills the field; nothing is captured until the test starts it. typeAddress, in contrast,
  // goes through key events and starts the capture itself.
  void enterUrl(const std::string& path) {
    addressEntry()->setText(QString::fromStdString(server.url(path)));
  }
  // Lets waiting handlers go before the server stops and waits for them, and lets the captures
  // that were stopped end before the server goes.
  ~CaptureWindowTest() override {
    gate.open();
    // The window is dropped by hand, ahead of the other members, because its destructor stops a
    // running capture. Left to the automatic destruction after this body, the wait below would be
    // watching a capture that nothing had stopped yet. That wait is needed since a stopped
    // capture's thread may run on for a while, still using the server and the hooks.
    window.reset();
    eventually([] { return quorvel::CaptureThread::still_running() == 0; });
  }

  // The click is delivered directly, without the event loop, so what the button does at once is
  // done when this returns. Tests of addresses refused on the spot read the label straight after
  // it.
  static void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // The widget is looked up again at each call rather than kept, so the helpers still work after a
  // test has put another window in `window`.
  QPushButton* button(const char* name) const { return findWidget<QPushButton>(*window, name); }
  QLabel* label(const char* name) const { return findWidget<QLabel>(*window, name); }
  QLabel* statusLabel() const { return label("statusLabel"); }
  QLineEdit* addressEntry() const { return findWidget<QLineEdit>(*window, "addressEntry"); }
  QCheckBox* coreFieldsBox() const { return findWidget<QCheckBox>(*window, "coreFieldsBox"); }
  QTreeWidget* captureList() const { return findWidget<QTreeWidget>(*window, "captureList"); }
  /// The list of captures as its rows show it, each "BOOK | OUTCOME | FILE".
  QStringList listed() const {
    // A column with nothing in it still gets its separator, so a waiting capture without a file
    // reads "ADDRESS | Waiting | " with a blank at the end. Expected texts have to keep that
    // blank.
    QStringList rows;
    for (int i = 0; i < captureList()->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* row = captureList()->topLevelItem(i);
      rows << row->text(0) + " | " + row->text(1) + " | " + row->text(2);
    }
    return rows;
  }
  /// Types `path`'s address into the field and presses Enter, as a reader does.
  void typeAddress(const std::string& path) {
    // Cleared first because keyClicks types into what is already there, and a second address would
    // be joined to the first.
    addressEntry()->clear();
    QTest::keyClicks(addressEntry(), QString::fromStdString(server.url(path)));
    QTest::keyClick(addressEntry(), Qt::Key_Return);
  }
  // Also true when no capture was ever started, so it is called after a start. It tells only that
  // the outcome is on the label, not that a record was written; tests check that separately.
  bool captureEnds() {
    return eventually([this] { return !window->isCapturing(); });
  }
  /// The path that the label shows first after a capture, whole.
  fs::path labelPath() const {
    // Reads the window's whole text, not the label's, which may have the path shortened. It goes
    // through UTF-16 so that a title in Chinese reaches fs::path intact whatever the narrow
    // encoding is.
    return fs::path(window->statusText().section(QLatin1Char('\n'), 0, 0).toStdU16String());
  }
  // Where a window without a folder of its own puts the record of /book, and of /slow as well,
  // since both serve the same page.
  fs::path bookFile() const { return scratch.path() / "Window Test Book.ris"; }
  std::vector<std::string> requestedPaths() {
    // The list is copied under the lock, so the caller can compare it at leisure while the
    // server's threads go on adding to the original.
    const std::lock_guard lock(pathsMutex);
    return paths;
  }

  ScopedTempDir scratch;
  // Declared right after `scratch`, so it is destroyed before it: the working directory is left
  // first, then the folder is removed.
  CurrentDirectory inScratch{scratch.path()};
  Gate gate;  // outlives the server, whose handlers may still be waiting on it when it stops
  LoopbackServer server;
  // Raised on the server's threads and read on the test's, hence atomic.
  std::atomic<int> slowRequests{0};
  std::atomic<int> requests{0};  // every request the server answered
  std::mutex pathsMutex;
  std::vector<std::string> paths;  // of the requests received, in order
  std::string lastCookie;          // the last request's Cookie header
  QList<QUrl> openedUrls;          // handed to the desktop
  quorvel::HeaderMap headers{{"User-Agent", "window test"}};
  // The pattern for this test's windows. A test that needs other settings changes a copy or passes
  // a folder to newWindow.
  quorvel::CaptureSettings captureSettings;
  quorvel::CaptureHooks captureHooks;
  // Declared last so that it is destroyed first even if the fixture's destructor did not reset it:
  // its captures and its openUrl use the members above.
  std::unique_ptr<CaptureWindow> window;
};

TEST_F(CaptureWindowTest, LabelSaysWhatToDoAtStart) {
  EXPECT_EQ(window->statusText(), "Paste a book page's address or ISBN, then press URL");
  EXPECT_EQ(statusLabel()->text(), "Paste a book page's address or ISBN, then press URL");
  EXPECT_TRUE(addressEntry()->text().isEmpty());
  // Each button's first letter is its mnemonic; the text shown is the same.
  EXPECT_EQ(button("clipButton")->text(), "&Clip");
  EXPECT_EQ(button("captureButton")->text(), "&URL");
  EXPECT_EQ(button("quitButton")->text(), "&Quit");
  EXPECT_EQ(window->windowTitle(), "quorvel2ris");
}

// The "<b>" is there to show that a text which looks like markup stays as typed. The text is also
// short enough to fit, so the label must hold it unchanged, line break included.
TEST_F(CaptureWindowTest, SettingTheStatusTextUpdatesTheLabel) {
  window->setStatusText("first\nsecond <b>");
  EXPECT_EQ(window->statusText(), "first\nsecond <b>");
  EXPECT_EQ(statusLabel()->text(), "first\nsecond <b>");
}

TEST_F(CaptureWindowTest, ClipReplacesFieldWithClipboardText) {
  addressEntry()->setText("old text");
  QGuiApplication::clipboard()->setText("http://127.0.0.1/subject/1/");
  press(button("clipButton"));
  EXPECT_EQ(addressEntry()->text(), "http://127.0.0.1/subject/1/");
}

// The field holds at most 32,767 characters: a longer text pasted would become another address.
TEST_F(CaptureWindowTest, ClipRefusesAnAddressLongerThanAnyCaptureTakes) {
  // Two lengths for two limits. With the 17 characters before the path, 9000 makes 9017, over 8
  // KiB (8192) but within the field's 32,767; 40000 is over both. In the second case the field
  // would silently cut the text, so the length has to be judged on the clipboard's text before it
  // is put in.
  static const struct {
    const char* what;
    int length;  // of the path after the host
  } cases[] = {{"longer than the limit", 9000}, {"longer than the field", 40000}};
  for (const auto& c : cases) {
    addressEntry()->setText("old text");
    QGuiApplication::clipboard()->setText("http://127.0.0.1/" +
                                          QString(c.length, QLatin1Char('a')));
    press(button("clipButton"));
    // The old text must survive: a refusal leaves the field alone rather than emptying it or
    // pasting a part.
    EXPECT_EQ(addressEntry()->text(), "old text") << c.what;
    EXPECT_FALSE(window->isCapturing()) << c.what;
    EXPECT_TRUE(window->statusText().contains("the address is longer than 8 KiB"))
        << c.what << ": " << window->statusText().toStdString();
  }
}

TEST_F(CaptureWindowTest, ClipWithEmptyClipboardEmptiesField) {
  addressEntry()->setText("old text");
  QGuiApplication::clipboard()->clear();
  press(button("clipButton"));
  EXPECT_TRUE(addressEntry()->text().isEmpty());
}

TEST_F(CaptureWindowTest, UrlAppendsRecordAndShowsAbsolutePathOfFile) {
  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());

  EXPECT_TRUE(labelPath().is_absolute()) << window->statusText().toStdString();
  ASSERT_TRUE(fs::exists(labelPath())) << window->statusText().toStdString();
  // Compared as files, not as texts: the working directory's path may be spelt differently from
  // the scratch folder's, through a symbolic link for instance, and still be the same place.
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
  const std::string record = read_file(bookFile());
  // rfind with position 0 can only match at the start, so this asks whether the record begins with
  // its type line without searching the rest.
  EXPECT_EQ(record.rfind("TY  - BOOK\n", 0), 0u) << record;
  EXPECT_NE(record.find("TI  - Window Test Book\n"), std::string::npos) << record;
  EXPECT_NE(record.find("SN  - 9787000000017"), std::string::npos) << record;
  EXPECT_TRUE(button("captureButton")->isEnabled());
}

TEST_F(CaptureWindowTest, UrlTwiceAppendsTwoRecordsAndShowsSamePath) {
  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  const QString first = window->statusText();
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());

  // The same path, the record's summary, the count, and below them the warning that the file
  // already held the record.
  EXPECT_EQ(window->statusText().section('\n', 0, 0), first.section('\n', 0, 0));
  // The label's lines after a capture are, from 0: path, title, facts, count, and then a warning
  // if there is one. Section 3 is therefore the count and section 4 the warning about the repeated
  // record.
  EXPECT_EQ(window->statusText().section('\n', 3, 3), "2 records written by this window");
  EXPECT_TRUE(window->statusText().section('\n', 4, 4).contains("appended again"))
      << window->statusText().toStdString();
  EXPECT_EQ(window->recordsWritten(), 2);
  const std::string records = read_file(bookFile());
  // The first and the last place of the type line differ only if it occurs at least twice. With
  // one record they are the same, and with none both are npos, so either case fails.
  EXPECT_NE(records.find("TY  - BOOK"), records.rfind("TY  - BOOK")) << records;
}

TEST_F(CaptureWindowTest, PageWithoutBookInformationShowsWhatToCheckAndWritesNothing) {
  enterUrl("/bare");
  ::testing::internal::CaptureStderr();
  press(button("captureButton"));
  // The result is kept and asserted only after the captured output has been taken back. An ASSERT
  // returns from the test at once, and leaving the capture of standard error open would make the
  // next test that starts one abort.
  const bool ended = captureEnds();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  EXPECT_TRUE(statusLabel()->text().contains(QString::fromUtf8(quorvel::no_book_information)))
      << statusLabel()->text().toStdString();
  EXPECT_EQ(window->recordsWritten(), 0);
  // The scratch folder is also the working directory, so an empty one shows that neither a record
  // nor a temporary file was left.
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindowTest, UrlWithEmptyFieldShowsFailureAndWindowStillWorks) {
  // A known text goes in first, so a failure that left the label as it was would be noticed.
  window->setStatusText("previous result");
  ::testing::internal::CaptureStderr();
  press(button("captureButton"));
  const bool ended = captureEnds();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  const QString failure = statusLabel()->text();
  EXPECT_TRUE(failure.startsWith("Capture failed: ")) << failure.toStdString();
  EXPECT_GT(failure.size(), QString("Capture failed: ").size()) << "the reason is missing";
  // The same message has to be on the label and on standard error, so it is searched for there
  // word for word.
  EXPECT_NE(errors.find(failure.toStdString()), std::string::npos) << errors;
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
}

TEST_F(CaptureWindowTest, AddressesStartedDuringACaptureWaitTheirTurnEachOnce) {
  enterUrl("/slow");
  press(button("captureButton"));
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  // Clip and Enter, as a reader does it, twice for the same page.
  const struct {
    const char* what;
    std::string path;
  } started[] = {{"the next book", "/book"},
                 {"another book", "/other"},
                 {"the next book again", "/book"},
                 {"the running one again", "/slow"}};
  for (const auto& c : started) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(server.url(c.path)));
    press(button("clipButton"));
    QTest::keyClick(addressEntry(), Qt::Key_Return);
    EXPECT_TRUE(window->isCapturing()) << c.what;
  }
  ASSERT_EQ(window->waiting().size(), 2u);
  EXPECT_EQ(window->waiting()[0].toStdString(), server.url("/book"));
  EXPECT_EQ(window->waiting()[1].toStdString(), server.url("/other"));
  EXPECT_TRUE(window->statusText().contains("2 more addresses waiting"))
      << window->statusText().toStdString();
  EXPECT_TRUE(button("captureButton")->isEnabled());

  gate.open();
  // Both conditions are needed. The number of records alone could be reached before the last
  // outcome is shown, and isCapturing() alone does not tell that the whole queue was captured. The
  // three records go to two files, as /slow and /book serve the same book.
  ASSERT_TRUE(eventually([this] {
    return window->recordsWritten() == 3 && !window->isCapturing();
  })) << window->statusText().toStdString();
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/slow", "/book", "/other"}));
  // The label names the last one captured, and nothing waits any more.
  EXPECT_TRUE(fs::equivalent(labelPath(), scratch.path() / "Other Book.ris"))
      << window->statusText().toStdString();
  EXPECT_TRUE(window->waiting().empty());
  EXPECT_FALSE(window->statusText().contains("waiting")) << window->statusText().toStdString();
  // The queue does its work without touching the field, which still holds what the last Clip put
  // there.
  EXPECT_EQ(addressEntry()->text().toStdString(), server.url("/slow")) << "the field was changed";
}

TEST_F(CaptureWindowTest, QuitStopsRunningCaptureWithoutWritingRecord) {
  enterUrl("/slow");
  press(button("captureButton"));
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  ::testing::internal::CaptureStderr();
  press(button("quitButton"));
  ::testing::internal::GetCapturedStderr();
  // Checked without waiting, while the gate still holds the server's answer: quitting must not
  // depend on the fetch coming back.
  EXPECT_FALSE(window->isCapturing());
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindowTest, QuitEndsEventLoop) {
  // The click is posted to run inside the loop, because a quit before exec() has no loop to end.
  QTimer::singleShot(0, button("quitButton"), [this] { press(button("quitButton")); });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  // Ends the loop with status 1 after five seconds, so a Quit button that does not work gives a
  // failed comparison instead of a test that hangs.
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(5000);
  EXPECT_EQ(runEventLoop(), 0);
}

// --- Layout ---

TEST_F(CaptureWindowTest, WidthStaysWithinTheScreenWhateverTheLabelHolds) {
  // The first layout happens in events posted by show(); until they are handled, the width and the
  // button's place are not the ones a user sees.
  QApplication::processEvents();
  const int width = window->width();
  const int quitLeft = button("quitButton")->mapTo(window.get(), QPoint(0, 0)).x();
  const int screenWidth = window->screen()->availableGeometry().width();
  ASSERT_LE(width, screenWidth);

  // The cases differ in where a line can be broken. The title comes through a real capture, 400
  // letters offer no break at all, and 600 characters with blanks can wrap. The short text comes
  // last to show that the window does not shrink back either.
  const struct {
    const char* what;
    std::string path;  // captured; empty for a text set directly
    QString text;
  } cases[] = {
      {"a 300-character title", "/long", {}},
      {"a long failure without blanks", "", "Capture failed: " + QString(400, QLatin1Char('x'))},
      {"a long message with blanks", "", QString("word ").repeated(120)},
      {"a short text again", "", "None"},
  };
  for (const auto& c : cases) {
    if (!c.path.empty()) {
      enterUrl(c.path);
      press(button("captureButton"));
      ASSERT_TRUE(captureEnds()) << c.what;
    } else {
      window->setStatusText(c.text);
    }
    QApplication::processEvents();
    EXPECT_EQ(window->width(), width) << c.what;
    EXPECT_LE(window->frameGeometry().width(), screenWidth) << c.what;
    // The label must not ask for more width than it has; otherwise its text would be clipped even
    // though the window kept its size.
    EXPECT_LE(statusLabel()->sizeHint().width(), statusLabel()->width()) << c.what;
    EXPECT_EQ(button("quitButton")->mapTo(window.get(), QPoint(0, 0)).x(), quitLeft) << c.what;
  }
}

TEST_F(CaptureWindowTest, ButtonsStayPutFromProgressToResult) {
  QApplication::processEvents();
  // Holds both coordinates, while the width test looks at x alone. Going from one line to a path
  // with its facts and count must not push the buttons down, or a click aimed at one could land on
  // another.
  const QPoint quit = button("quitButton")->mapTo(window.get(), QPoint(0, 0));
  const struct {
    const char* what;
    std::string path;
    QString text;
  } cases[] = {
      {"a one-line progress message", "", "Fetching http://127.0.0.1/subject/1/"},
      {"a path and its count", "/book", {}},
      {"a failure on one line", "", "Capture failed: the site is failing"},
  };
  for (const auto& c : cases) {
    if (c.path.empty()) {
      window->setStatusText(c.text);
    } else {
      enterUrl(c.path);
      press(button("captureButton"));
      ASSERT_TRUE(captureEnds()) << c.what;
    }
    QApplication::processEvents();
    EXPECT_EQ(button("quitButton")->mapTo(window.get(), QPoint(0, 0)), quit) << c.what;
  }
}

TEST_F(CaptureWindowTest, LongPathIsShortenedInTheMiddleWithTheWholePathInItsTooltip) {
  enterUrl("/long");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());

  const QString path = window->statusText().section('\n', 0, 0);
  ASSERT_TRUE(path.endsWith(".ris")) << window->statusText().toStdString();
  // The label must lack the whole path and show an ellipsis (U+2026), while the extension at the
  // end stays readable. The tooltip is then the place where the path can be read in full.
  EXPECT_FALSE(statusLabel()->text().contains(path));
  EXPECT_TRUE(statusLabel()->text().contains(QChar(0x2026))) << "no ellipsis in the middle";
  EXPECT_TRUE(statusLabel()->text().contains(".ris")) << "the end of the path is gone";
  EXPECT_TRUE(statusLabel()->toolTip().contains(path)) << statusLabel()->toolTip().toStdString();
}

TEST_F(CaptureWindowTest, LabelTextCanBeSelected) {
  const Qt::TextInteractionFlags flags = statusLabel()->textInteractionFlags();
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard)) << "Ctrl+C would not copy";
  window->setStatusText("Capture failed: the site is failing");
  statusLabel()->setSelection(0, 7);
  EXPECT_EQ(statusLabel()->selectedText(), "Capture");
}

// --- Keyboard ---

TEST_F(CaptureWindowTest, EveryWayToStartACaptureLeavesFocusInTheField) {
  // Focus and mnemonics belong to the active window. Without this wait focusWidget() could be null
  // and the Alt keys could go nowhere.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    const char* what;
    std::function<void()> start;
  } cases[] = {
      {"Enter in the field", [this] { QTest::keyClick(addressEntry(), Qt::Key_Return); }},
      {"Enter on the keypad",
       [this] { QTest::keyClick(addressEntry(), Qt::Key_Enter, Qt::KeypadModifier); }},
      {"Alt+U", [this] { QTest::keyClick(addressEntry(), Qt::Key_U, Qt::AltModifier); }},
      {"a click on URL", [this] { press(button("captureButton")); }},
      {"Space on URL reached with Tab",
       [this] {
         button("captureButton")->setFocus();
         QTest::keyClick(button("captureButton"), Qt::Key_Space);
       }},
  };
  int records = 0;
  for (const auto& c : cases) {
    enterUrl("/book");
    // Puts the focus in the field before each start, so one case cannot help the next. The last
    // case moves it on to the URL button, and the focus must come back from there.
    addressEntry()->setFocus();
    c.start();
    // A mnemonic presses its button after a short animation, so the capture may start late.
    ++records;
    ASSERT_TRUE(eventually([&] { return window->recordsWritten() == records; }))
        << c.what << ": " << window->statusText().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), addressEntry()) << c.what;
  }
}

TEST_F(CaptureWindowTest, SecondSpaceAfterStartingACaptureNeverQuits) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  enterUrl("/slow");
  button("captureButton")->setFocus();
  QTest::keyClick(button("captureButton"), Qt::Key_Space);
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));
  EXPECT_NE(QApplication::focusWidget(), button("quitButton"));
  // Sent to whichever widget has the focus by then, as a second press of the bar would be. If
  // starting a capture passed the focus on to the Quit or Stop button, this key would press it.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(window->isCapturing()) << "the second Space stopped the capture";
  EXPECT_TRUE(window->isVisible());
}

TEST_F(CaptureWindowTest, AltCPastesTheClipboard) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QGuiApplication::clipboard()->setText("http://127.0.0.1/subject/2/");
  QTest::keyClick(addressEntry(), Qt::Key_C, Qt::AltModifier);
  // Waits for the text because the mnemonic presses the button after a short animation, so the
  // paste may come a little after the key.
  EXPECT_TRUE(eventually([this] {
    return addressEntry()->text() == "http://127.0.0.1/subject/2/";
  })) << addressEntry()->text().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), addressEntry());
}

TEST_F(CaptureWindowTest, QuitKeysEndTheEventLoop) {
  const struct {
    const char* what;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {"Alt+Q", Qt::Key_Q, Qt::AltModifier},
      {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier},
  };
  for (const auto& c : cases) {
    // Quitting closes the window, so it is shown again for the next case.
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get())) << c.what;
    // The key is sent from inside the loop, since it is the loop that has to end. Capturing `c` by
    // reference is fine here: the loop runs within the same turn of the for statement.
    QTimer::singleShot(0, addressEntry(),
                       [&] { QTest::keyClick(addressEntry(), c.key, c.modifiers); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failsafe.start(5000);
    EXPECT_EQ(runEventLoop(), 0) << c.what;
  }
}

TEST_F(CaptureWindowTest, EscStopsARunningCaptureAtOnceAndSaysSo) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  enterUrl("/slow");
  press(button("captureButton"));
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  QTest::keyClick(addressEntry(), Qt::Key_Escape);
  // No waiting here: the server is still holding its answer, so the capture counts as stopped
  // before its fetch has ended.
  EXPECT_FALSE(window->isCapturing());
  EXPECT_EQ(window->statusText(), "Capture stopped; nothing was written");
  EXPECT_TRUE(button("captureButton")->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), addressEntry());
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  // Late news of the stopped capture never overwrites what the label says.
  QTest::qWait(50);
  EXPECT_EQ(window->statusText(), "Capture stopped; nothing was written");
}

TEST_F(CaptureWindowTest, EscStopsOneThingAtATimeAndTheStopButtonDoesTheSame) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_FALSE(button("stopButton")->isVisible());
  typeAddress("/slow");
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));
  EXPECT_TRUE(button("stopButton")->isVisible());
  // The query makes this another address, so it is queued and not taken for a repeat of the
  // running one, while the server still sends it to the /slow handler. That gives the test a
  // second capture that stays put.
  typeAddress("/slow?second");
  typeAddress("/book");

  // The running capture only; the next one starts.
  QTest::keyClick(addressEntry(), Qt::Key_Escape);
  // The second request reaches the gate while the first one's handler is still waiting there,
  // which the count of 2 shows. From here on the second capture is the one running.
  ASSERT_TRUE(eventually([this] { return slowRequests == 2; }));
  EXPECT_TRUE(window->isCapturing());
  EXPECT_EQ(window->waiting(), std::deque<QString>{QString::fromStdString(server.url("/book"))});
  EXPECT_TRUE(window->statusText().endsWith("Stopped " +
                                            QString::fromStdString(server.url("/slow")) +
                                            "; Esc again drops the addresses waiting"))
      << window->statusText().toStdString();
  // Pressed again, the Stop button drops those waiting; the running capture goes on.
  press(button("stopButton"));
  EXPECT_TRUE(window->isCapturing());
  EXPECT_TRUE(window->waiting().empty());
  EXPECT_TRUE(window->statusText().endsWith("\n1 waiting address dropped"))
      << window->statusText().toStdString();
  // And then Esc stops it.
  QTest::keyClick(addressEntry(), Qt::Key_Escape);
  EXPECT_FALSE(window->isCapturing());
  EXPECT_FALSE(button("stopButton")->isVisible());
  EXPECT_EQ(window->statusText(), "Capture stopped; nothing was written");
  EXPECT_EQ(QApplication::focusWidget(), addressEntry());
  // Three different ends for three addresses: the first stopped by the first Esc, /book dropped by
  // the Stop button, and the second stopped by the last Esc. The rows keep the order of entry, not
  // the order in which they ended.
  EXPECT_EQ(
      listed(),
      (QStringList{
          QString::fromStdString(server.url("/slow")) + " | Stopped; nothing was written | ",
          QString::fromStdString(server.url("/slow?second")) + " | Stopped; nothing was written | ",
          QString::fromStdString(server.url("/book")) + " | Dropped from the queue | ",
      }));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindowTest, EachCaptureIsListedWithItsOutcomeAndFileAsItComes) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QApplication::processEvents();
  const int width = window->width();
  const QPoint quit = button("quitButton")->mapTo(window.get(), QPoint(0, 0));
  // The list stays hidden until there is something to list; its first appearance must then not
  // move the buttons measured above.
  EXPECT_FALSE(captureList()->isVisible()) << "before the first capture";

  typeAddress("/slow");
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));
  typeAddress("/status/404");
  typeAddress("/other");
  EXPECT_TRUE(captureList()->isVisible());
  const QString slow = QString::fromStdString(server.url("/slow"));
  const QString missing = QString::fromStdString(server.url("/status/404"));
  const QString other = QString::fromStdString(server.url("/other"));
  EXPECT_EQ(listed(), (QStringList{slow + " | Running | ", missing + " | Waiting | ",
                                   other + " | Waiting | "}));

  ::testing::internal::CaptureStderr();
  // Lets all three captures run through. The middle one gets a 404 and writes nothing, so the end
  // is reached at two records; a failure must not hold up the address after it.
  gate.open();
  const bool ended =
      eventually([this] { return window->recordsWritten() == 2 && !window->isCapturing(); });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << window->statusText().toStdString();
  const QStringList rows = listed();
  ASSERT_EQ(rows.size(), 3);
  // Once the page is read, the row shows the book's title in place of the address. The failed row
  // keeps its address because no title was learnt, and the captured row's address moves to the
  // tooltip.
  EXPECT_EQ(rows[0], "Window Test Book | Written | Window Test Book.ris");
  EXPECT_TRUE(rows[1].startsWith(missing + " | Failed: the site has no page at this address"))
      << rows[1].toStdString();
  EXPECT_EQ(rows[2], "Other Book | Written | Other Book.ris");
  // The whole path and address in the tooltips; the status line says what happened last.
  const QTreeWidgetItem* first = captureList()->topLevelItem(0);
  EXPECT_TRUE(first->toolTip(2).contains(QString::fromStdU16String(bookFile().u16string())))
      << first->toolTip(2).toStdString();
  EXPECT_TRUE(first->toolTip(0).contains(slow)) << first->toolTip(0).toStdString();
  EXPECT_TRUE(fs::equivalent(labelPath(), scratch.path() / "Other Book.ris"));

  // The list grows the window downwards only, and is reached by the keyboard. The window is laid
  // out again once the events its growth posted are handled, which a slow run may not have yet.
  EXPECT_EQ(window->width(), width);
  EXPECT_TRUE(eventually(
      [&] { return button("quitButton")->mapTo(window.get(), QPoint(0, 0)) == quit; }));
  EXPECT_FALSE(captureList()->accessibleName().isEmpty());
  // The list is expected right after Quit in the Tab order, so a single Tab from there must reach
  // it.
  button("quitButton")->setFocus();
  QTest::keyClick(button("quitButton"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), captureList());
}

TEST_F(CaptureWindowTest, EscWithoutACaptureDoesNothing) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  addressEntry()->setText("typed");
  window->setStatusText("previous result");
  QTest::keyClick(addressEntry(), Qt::Key_Escape);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(addressEntry()->text(), "typed");
  EXPECT_EQ(window->statusText(), "previous result");
}

// --- The address ---

TEST_F(CaptureWindowTest, BlanksAndLineBreaksAroundTheAddressAreRemoved) {
  const QString url = QString::fromStdString(server.url("/book"));
  // Text set in the field is cleaned when the capture starts, text from the clipboard already when
  // it is pasted. Exactly one of the two strings is given in each case, and an empty `clipboard`
  // selects the typed route.
  const struct {
    const char* what;
    QString typed;  // into the field; empty when it comes from the clipboard
    QString clipboard;
  } cases[] = {
      {"a trailing line feed, typed", url + "\n", {}},
      {"blanks and a CRLF, typed", "  " + url + " \r\n", {}},
      {"a trailing line feed, clipped", {}, url + "\n"},
      {"tabs and line breaks, clipped", {}, "\t\n" + url + "\t\r\n"},
  };
  int records = 0;
  for (const auto& c : cases) {
    if (c.clipboard.isEmpty()) {
      addressEntry()->setText(c.typed);
    } else {
      QGuiApplication::clipboard()->setText(c.clipboard);
      press(button("clipButton"));
      EXPECT_EQ(addressEntry()->text(), url) << c.what;
    }
    press(button("captureButton"));
    ASSERT_TRUE(captureEnds()) << c.what;
    EXPECT_EQ(addressEntry()->text(), url) << c.what;
    // Each address must lead to a record, not just to an end of the capture; the count goes up by
    // one per case.
    EXPECT_EQ(window->recordsWritten(), ++records)
        << c.what << ": " << window->statusText().toStdString();
  }
}

TEST_F(CaptureWindowTest, AddressThatIsNoWebAddressFailsAtOnceWithoutTraffic) {
  // The wrong addresses name the real server's port. Should one of them be accepted after all, the
  // request would arrive there and show in the count below.
  const std::string port = std::to_string(server.port());
  const struct {
    QString typed;
    QString says;
  } cases[] = {
      {"", "the address field is empty"},
      {" \n\t ", "the address field is empty"},
      {"not an address", "is not a web address"},
      {QString::fromStdString("127.0.0.1:" + port + "/book"), "is not a web address"},
      {QString::fromStdString("ftp://127.0.0.1:" + port + "/book"), "is not a web address"},
      {"file:///etc/hostname", "is not a web address"},
      {"http://", "is not a web address"},
  };
  for (const auto& c : cases) {
    addressEntry()->setText(c.typed);
    ::testing::internal::CaptureStderr();
    press(button("captureButton"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Read right after the click, without letting events run: these addresses are refused before
    // any capture is started.
    EXPECT_FALSE(window->isCapturing()) << c.typed.toStdString();
    EXPECT_TRUE(window->statusText().startsWith("Capture failed: "))
        << window->statusText().toStdString();
    EXPECT_TRUE(window->statusText().contains(c.says))
        << c.typed.toStdString() << ": " << window->statusText().toStdString();
    EXPECT_NE(errors.find(window->statusText().toStdString()), std::string::npos) << errors;
  }
  // Leaves a moment for a stray request to arrive and be counted, since checking at once could
  // miss one still on its way.
  QTest::qWait(20);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// --- What a capture says ---

TEST_F(CaptureWindowTest, StatusCodesGiveMessagesThatSayWhatToDo) {
  const struct {
    int status;
    QString says;
  } cases[] = {
      {404, "Capture failed: the site has no page at this address (HTTP status 404)"},
      {403,
       "Capture failed: the site refused the request (HTTP status 403): open the page in "
       "your browser, sign in, and save a fresh cookie with Set cookie… (Alt+K)"},
      {503, "Capture failed: the site is failing (HTTP status 503); try again later"},
  };
  for (const auto& c : cases) {
    enterUrl("/status/" + std::to_string(c.status));
    ::testing::internal::CaptureStderr();
    press(button("captureButton"));
    const bool ended = captureEnds();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << c.status;
    // Compared whole, not by a part, so an additional line or a changed hint shows up too. The
    // reason must come from the status, as the served page is the same for each case.
    EXPECT_EQ(window->statusText(), c.says) << c.status;
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindowTest, ARetryIsShownWithItsCountWhileItWaits) {
  // The retry pause lasts until the capture is stopped, so the label can be read during it.
  quorvel::CaptureSettings waitingSettings;
  waitingSettings.headers = headers;
  waitingSettings.timeout = 2;
  quorvel::CaptureHooks waitingHooks;
  // Waits until the stop token is triggered: the condition is always false, so only a stop request
  // can end the wait, and then Cancelled is thrown. The capture is thus held in its first pause
  // between tries, and the label cannot move on to the next count while it is read.
  waitingHooks.wait.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    woken.wait(lock, stop, [] { return false; });
    throw quorvel::Cancelled();
  };
  // A window of its own, as the fixture's was built with the hook that does not wait. It is never
  // shown; clicks and text reach its widgets all the same.
  CaptureWindow waiting(waitingSettings, waitingHooks);
  findWidget<QLineEdit>(waiting, "addressEntry")
      ->setText(QString::fromStdString(refused_url("/book")));
  press(findWidget<QPushButton>(waiting, "captureButton"));
  ASSERT_TRUE(eventually([&] {
    return waiting.statusText() == "No connection, trying again (1 of 10)";
  })) << waiting.statusText().toStdString();
  waiting.stopCapture();
  EXPECT_EQ(waiting.statusText(), "Capture stopped; nothing was written");
}

TEST_F(CaptureWindowTest, ClickingThePathOpensItsFolder) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  QApplication::processEvents();

  // The path is the label's first line, centred; its middle is on the link.
  const QFontMetrics metrics(statusLabel()->font());
  // The text is centred in the label, so half of the spare height lies above it: with a label of
  // 100 and a text of 60, the first line starts at 20. Half a line further down is its middle. If
  // the text asks for more height than the label has, the difference is negative and std::max
  // starts from the top.
  const int top = (statusLabel()->height() - statusLabel()->sizeHint().height()) / 2;
  QTest::mouseClick(statusLabel(), Qt::LeftButton, {},
                    QPoint(statusLabel()->width() / 2, std::max(top, 0) + metrics.height() / 2));
  ASSERT_EQ(openedUrls.size(), 1) << statusLabel()->text().toStdString();
  EXPECT_TRUE(
      fs::equivalent(fs::path(openedUrls[0].toLocalFile().toStdU16String()), scratch.path()))
      << openedUrls[0].toString().toStdString();
}

// --- Text from outside ---

/// The text a reader sees of `markup`, as Qt renders a label or a tooltip.
QString rendered(const QString& markup) {
  QTextDocument document;
  // Parsing the markup resolves tags and entities just once: "&lt;b&gt;" comes out as "<b>", and a
  // real <b> tag disappears. A text that was not escaped before display would therefore come out
  // changed.
  document.setHtml(markup);
  return document.toPlainText();
}

TEST_F(CaptureWindowTest, TitlesPathsAndPageWordsShowAsPlainTextWithControlsEscaped) {
  enterUrl("/markup");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  ASSERT_EQ(window->recordsWritten(), 1) << window->statusText().toStdString();

  const QString& status = window->statusText();
  // The page's title is decoded exactly once: "&amp;lt;" becomes "&lt;" and stays so, while
  // "&lt;font" becomes "<font". The file name then leaves out "<", ">" and "/", which turns
  // "</font>" into "font". A second decoding would show here as a missing "&lt;".
  EXPECT_TRUE(status.contains("A &lt; B font color=red size=7ALERTfont.ris"))
      << status.toStdString();
  // The declared character set appears in a message in lower case, with its escape character
  // written as the four characters \x1b. The next line makes sure that the raw character is
  // nowhere in the text.
  EXPECT_TRUE(status.contains("x\\x1b[8m<b>security alert</b>")) << status.toStdString();
  EXPECT_FALSE(status.contains(QChar(0x1b))) << status.toStdString();
  // The label's first line is the path, perhaps shortened in its middle; the rest is whole.
  EXPECT_EQ(rendered(statusLabel()->text()).section('\n', 1).toStdString(),
            status.section('\n', 1).toStdString());
  EXPECT_EQ(rendered(statusLabel()->toolTip()).toStdString(),
            (status + "\n(click the path to open its folder)").toStdString());
}

TEST_F(CaptureWindowTest, LongTextWithMarkupHasItsWholeTextInAPlainTooltip) {
  // Mixes an entity, a tag and an unbroken run of letters: long enough to be shortened on the
  // label, and altered by rendering unless the tooltip escapes it.
  const QString text =
      "Capture failed: " + QString(400, QLatin1Char('x')) + " &lt;<font size=7>ALERT</font>";
  window->setStatusText(text);
  EXPECT_NE(statusLabel()->text(), text) << "not shortened";
  EXPECT_EQ(rendered(statusLabel()->toolTip()).toStdString(), text.toStdString());
}

TEST_F(CaptureWindowTest, ControlCharactersOfAnAddressShowAsEscapesInTheLabelAndOnStandardError) {
  // One case for each kind of control character: an escape, a line feed inside the text, and
  // U+009B, which some terminals take as the start of a command. Each must come out as visible
  // characters. The line feed is the one that could make a message look like two.
  const struct {
    QString typed;
    QString shown;
  } cases[] = {
      {QString("http://127.0.0.1/a\x1b[8mb"), "http://127.0.0.1/a\\x1b[8mb"},
      {QString("x\nCapture failed: forged y"), "x\\nCapture failed: forged y"},
      {QString::fromUtf8("a\u009b31mb c"), "a\\u009b31mb c"},
  };
  for (const auto& c : cases) {
    addressEntry()->setText(c.typed);
    ::testing::internal::CaptureStderr();
    press(button("captureButton"));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(window->statusText().contains(c.shown)) << window->statusText().toStdString();
    EXPECT_EQ(window->statusText().count('\n'), 0) << window->statusText().toStdString();
    EXPECT_NE(errors.find(c.shown.toStdString()), std::string::npos) << errors;
    // Exactly one line feed, the one that ends the message. A raw one from the address would make
    // it two.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  EXPECT_EQ(requests, 0);
}

// --- Stopping whatever the capture is doing ---

/// Stands in for a capture whose parse takes long and heeds no stop, until the test lets it go.
struct SlowParse {
  std::promise<void> parsing;
  Gate parsed;
  // Set on the capture's thread and read by the test, hence atomic. It stands for the record's
  // writing: if it is true, the capture got past the point where a stop must hold.
  std::atomic<bool> wrote{false};

  std::function<quorvel::CaptureResult(const std::string&, const quorvel::CaptureSettings&,
                                       const quorvel::CaptureHooks&)>
  capture() {
    // The function keeps a pointer to this object and runs on the capture's thread. The SlowParse
    // must therefore live until that thread has ended, which is why the tests wait for
    // still_running() to be 0 before they return.
    return [this](const std::string&, const quorvel::CaptureSettings&,
                  const quorvel::CaptureHooks& hooks) -> quorvel::CaptureResult {
      parsing.set_value();
      parsed.wait();
      hooks.before_write();
      wrote = true;
      return {};
    };
  }
};

TEST_F(CaptureWindowTest, EscDuringALongParseStopsAtOnceAndTheParseWritesNothing) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  SlowParse parse;
  window->session().capture = parse.capture();
  enterUrl("/book");
  press(button("captureButton"));
  parse.parsing.get_future().wait();

  QTest::keyClick(addressEntry(), Qt::Key_Escape);
  EXPECT_FALSE(window->isCapturing());
  EXPECT_EQ(window->statusText(), "Capture stopped; nothing was written");
  EXPECT_TRUE(button("captureButton")->isEnabled());

  // The parse is let go only after the label was checked. Its late end must neither write nor
  // replace the message, so both are looked at again once the thread is gone.
  parse.parsed.open();
  ASSERT_TRUE(eventually([] { return quorvel::CaptureThread::still_running() == 0; }));
  EXPECT_FALSE(parse.wrote);
  EXPECT_EQ(window->statusText(), "Capture stopped; nothing was written");
}

TEST_F(CaptureWindowTest, QuitDuringALongParseEndsTheEventLoopAtOnce) {
  SlowParse parse;
  window->session().capture = parse.capture();
  enterUrl("/book");
  press(button("captureButton"));
  parse.parsing.get_future().wait();

  QTimer::singleShot(0, button("quitButton"), [this] {
    ::testing::internal::CaptureStderr();
    press(button("quitButton"));
    ::testing::internal::GetCapturedStderr();
  });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(5000);
  EXPECT_EQ(runEventLoop(), 0);
  EXPECT_EQ(quorvel::CaptureThread::still_running(), 1) << "the loop waited for the parse";

  parse.parsed.open();
  ASSERT_TRUE(eventually([] { return quorvel::CaptureThread::still_running() == 0; }));
  EXPECT_FALSE(parse.wrote);
}

/// Windows that capture from the stand-in catalogue into a scratch folder.
class CaptureWindowTarget : public ::testing::Test {
 protected:
  // Sets the folder in the settings instead of changing the working directory, so records found in
  // `target` show that the setting is used. Tests may still change captureSettings, as each builds
  // its own window from it.
  CaptureWindowTarget() {
    captureSettings.headers = {{"User-Agent", "window test"}};
    captureSettings.pause = std::chrono::milliseconds(0);
    captureSettings.folder = target.path();
  }

  quorvel::testing::BookSite site;
  ScopedTempDir target;
  quorvel::CaptureSettings captureSettings;
};

TEST_F(CaptureWindowTarget, RecordsGoToTheGivenFolderAndSeries) {
  // Without a series the file is named after the book, with one after the series. The same page is
  // captured both times, so only the setting can make the difference.
  const struct {
    std::optional<std::string> series;
    fs::path file;
  } cases[] = {
      {std::nullopt, target.path() / u8"三体.ris"},
      {"科幻", target.path() / u8"科幻.ris"},
  };
  for (const auto& c : cases) {
    quorvel::CaptureSettings given = captureSettings;
    given.series = c.series;
    CaptureWindow window(given);
    findWidget<QLineEdit>(window, "addressEntry")
        ->setText(QString::fromStdString(site.url("/book")));
    window.startCapture();
    ASSERT_TRUE(eventually([&] { return !window.isCapturing(); }));
    // Both sides are compared as UTF-16, since the names are Chinese and a narrow conversion could
    // depend on the system's encoding.
    EXPECT_EQ(window.statusText().section('\n', 0, 0).toStdU16String(), c.file.u16string())
        << window.statusText().toStdString();
    EXPECT_TRUE(fs::exists(c.file));
  }
}

// --- Keys act on what the field shows ---

TEST_F(CaptureWindowTest, KeysRightAfterClipActOnTheAddressItPasted) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const struct {
    const char* what;
    std::string before;  // captured first, and left in the field; empty for an empty field
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  } cases[] = {
      {"Enter after capturing another page", "/other", Qt::Key_Return, Qt::NoModifier},
      {"Enter on the keypad after capturing another page", "/other", Qt::Key_Enter,
       Qt::KeypadModifier},
      {"Alt+U after capturing another page", "/other", Qt::Key_U, Qt::AltModifier},
      {"Enter in an empty field", "", Qt::Key_Return, Qt::NoModifier},
  };
  // Each case leaves something in the field that must not be captured: the address of a page
  // already done, or nothing. Alt+C then replaces it with /book.
  for (const auto& c : cases) {
    addressEntry()->clear();
    if (!c.before.empty()) {
      enterUrl(c.before);
      press(button("captureButton"));
      ASSERT_TRUE(captureEnds()) << c.what;
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(server.url("/book")));
    // The second key follows at once, as a quick hand types it.
    QTest::keyClick(addressEntry(), Qt::Key_C, Qt::AltModifier);
    // No events are handled on purpose between the two keys. A mnemonic's press may come with a
    // delay, so this key could otherwise act on the field's old text. It goes to the focused
    // widget, as a real key would.
    QTest::keyClick(QApplication::focusWidget(), c.key, c.modifiers);
    ASSERT_TRUE(captureEnds()) << c.what;
    EXPECT_FALSE(window->statusText().startsWith("Capture failed"))
        << c.what << ": " << window->statusText().toStdString();
    // The last path requested tells which address was used. If the old text had been taken, /other
    // would be here, or the empty field would have failed.
    EXPECT_EQ(requestedPaths().back(), "/book") << c.what;
    EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()))
        << c.what << ": " << window->statusText().toStdString();
  }
}

TEST_F(CaptureWindowTest, EnterOnAFocusedButtonPressesIt) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  const QUrl file = QUrl::fromLocalFile(QString::fromStdU16String(bookFile().u16string()));
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdU16String(scratch.path().u16string()));
  QGuiApplication::clipboard()->setText(QString::fromStdString(server.url("/other")));

  const struct {
    const char* what;
    QPushButton* button;
    std::function<bool()> pressed;
  } cases[] = {
      {"Open file", button("openFileButton"),
       [&] { return !openedUrls.isEmpty() && openedUrls.back() == file; }},
      {"Open folder", button("openFolderButton"),
       [&] { return !openedUrls.isEmpty() && openedUrls.back() == folder; }},
      {"Clip", button("clipButton"),
       [&] { return addressEntry()->text().toStdString() == server.url("/other"); }},
      {"URL", button("captureButton"), [&] { return window->recordsWritten() == 2; }},
  };
  for (const auto& c : cases) {
    // Tab from the field, as someone without a mouse gets there.
    addressEntry()->setFocus();
    // At most 12 steps, so a button outside the Tab order fails the check below instead of sending
    // the loop round for ever.
    for (int tabs = 0; tabs < 12 && QApplication::focusWidget() != c.button; ++tabs)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), c.button) << c.what << " cannot be reached with Tab";
    QTest::keyClick(c.button, Qt::Key_Return);
    EXPECT_TRUE(eventually(c.pressed)) << c.what;
  }
  ASSERT_TRUE(captureEnds());
}

// --- What a capture says it captured ---

TEST_F(CaptureWindowTest, TheRecordsTitleAuthorsYearAndIsbnAreShownUnderThePath) {
  const struct {
    const char* query;
    const char* title;
    const char* facts;
  } cases[] = {
      {"title=Three&authors=Ann,Bob,Cy&date=2008-1&isbn=9787536692930", "Three",
       "Ann, Bob and 1 more · 2008 · ISBN 9787536692930"},
      {"title=Two&authors=Ann,Bob&date=2021", "Two", "Ann, Bob · 2021"},
      {"title=One&authors=Ann&isbn=7536692935", "One", "Ann · ISBN 7536692935"},
      {"title=None", "None", "no author, year or ISBN on the page"},
      {"title=A%26B%20%3Cb%3E&authors=Ann", "A&B <b>", "Ann"},
  };
  for (const auto& c : cases) {
    enterUrl(std::string("/info?") + c.query);
    press(button("captureButton"));
    ASSERT_TRUE(captureEnds()) << c.query;
    const QStringList lines = window->statusText().split('\n');
    // An assertion rather than an expectation, because the lines are then read by index up to 3.
    ASSERT_GE(lines.size(), 4) << window->statusText().toStdString();
    EXPECT_EQ(lines[1].toStdString(), c.title) << c.query;
    EXPECT_EQ(lines[2].toStdString(), c.facts) << c.query;
    EXPECT_TRUE(lines[3].endsWith("written by this window")) << c.query;
    // The label holds markup once the path is a link, so the texts are looked for in their escaped
    // form: "A&B <b>" stands there as "A&amp;B &lt;b&gt;".
    EXPECT_TRUE(statusLabel()->text().contains(QString(c.facts).toHtmlEscaped())) << c.query;
    EXPECT_TRUE(statusLabel()->text().contains(QString(c.title).toHtmlEscaped())) << c.query;
  }
}

// --- Undo ---

TEST_F(CaptureWindowTest, CtrlZUndoesTheLastCaptureAndTheButtonsFollow) {
  // What undo removes and when it refuses is the session's (CaptureSessionTest); here, the keys
  // and the buttons.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  EXPECT_TRUE(button("undoButton")->isEnabled());
  EXPECT_TRUE(button("openFileButton")->isEnabled());

  // Sent to the address field, which has an undo of its own for typing; the key must reach the
  // window's undo of the capture all the same.
  QTest::keyClick(addressEntry(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window->statusText().startsWith("Removed the record of “Window Test Book” from\n"))
      << window->statusText().toStdString();
  EXPECT_EQ(window->recordsWritten(), 0);
  // The record was the file's only one, so undoing it removes the file as well, and with it the
  // reason for the two Open buttons.
  EXPECT_FALSE(fs::exists(bookFile()));
  EXPECT_FALSE(button("undoButton")->isEnabled());
  EXPECT_FALSE(button("openFileButton")->isEnabled()) << "the file is gone";
  EXPECT_FALSE(button("openFolderButton")->isEnabled());

  QTest::keyClick(addressEntry(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(window->statusText().startsWith("Nothing to undo"))
      << window->statusText().toStdString();
}

// --- Settings that stay ---

TEST_F(CaptureWindowTest, FolderAndCoreFieldsAreRememberedAndTheCommandLineOverridesThemForOneRun) {
  const ScopedTempDir remembered;
  const ScopedTempDir given;
  const QString settingsFile =
      QString::fromStdU16String((scratch.path() / "window.conf").u16string());
  // Each case combines what the command line gave with what the settings remember, and lists the
  // folder and the choice expected from them. An invalid QVariant means that the key is not
  // written at all, which differs from a remembered false.
  const struct {
    const char* what;
    std::string givenFolder;  // -o
    bool coreFieldsGiven;
    QVariant rememberedCoreFields;  // invalid: never chosen
    QVariant oldMoreFields;         // what older versions remembered
    fs::path folder;
    bool coreFields;
  } cases[] = {
      {"nothing given", "", false, {}, {}, remembered.path(), false},
      {"-o given", given.dir_prefix(), false, {}, {}, given.path(), false},
      {"--core-fields given", "", true, false, {}, remembered.path(), true},
      {"core fields remembered", "", false, true, {}, remembered.path(), true},
      // Older versions' "more fields", either way, asked for no fewer lines than the whole record.
      {"old more fields off", "", false, {}, false, remembered.path(), false},
      {"old more fields on", "", false, {}, true, remembered.path(), false},
  };
  for (const auto& c : cases) {
    {
      // Lives in a block of its own so that its destructor writes the values to the file before
      // the window's settings object is opened on it.
      QSettings settings(settingsFile, QSettings::IniFormat);
      settings.clear();
      settings.setValue("folder", QString::fromStdU16String(remembered.path().u16string()));
      if (c.rememberedCoreFields.isValid())
        settings.setValue("coreFieldsOnly", c.rememberedCoreFields);
      if (c.oldMoreFields.isValid()) settings.setValue("moreFields", c.oldMoreFields);
    }
    // Declared before the window, so it is destroyed after it: the window goes on using the
    // pointer it is given.
    QSettings settings(settingsFile, QSettings::IniFormat);
    std::unique_ptr<CaptureWindow> started = newWindow(c.givenFolder);
    started->useSettings(&settings, !c.givenFolder.empty(), c.coreFieldsGiven);
    EXPECT_EQ(findWidget<QCheckBox>(*started, "coreFieldsBox")->isChecked(), c.coreFields)
        << c.what;
    const QString folderLine =
        findWidget<QLabel>(*started, "folderLine")->property("fullText").toString();
    EXPECT_TRUE(folderLine.endsWith(QString::fromStdU16String(c.folder.filename().u16string())))
        << c.what << ": " << folderLine.toStdString();
    started->captureAddress(QString::fromStdString(server.url("/book")));
    ASSERT_TRUE(eventually([&] { return !started->isCapturing(); })) << c.what;
    const fs::path file = c.folder / "Window Test Book.ris";
    ASSERT_TRUE(fs::exists(file)) << c.what << ": " << started->statusText().toStdString();
    // The "DP  - Quorvel" line is written only with the whole record. Its absence is compared with
    // the expected choice, so one line checks both directions.
    EXPECT_EQ(read_file(file).find("DP  - Quorvel") == std::string::npos, c.coreFields) << c.what;
    // Several cases share the remembered folder. Without the removal, the next one's exists()
    // would be met by this one's file, and a repeated record would be appended to it.
    fs::remove(file);
    // What the command line gave is for its run only.
    EXPECT_EQ(settings.value("folder").toString().toStdU16String(), remembered.path().u16string())
        << c.what;
    // The --core-fields case is the telling one: the box is ticked for this run, while the
    // remembered false must still be in the settings. A key that was never written has to read as
    // false too.
    EXPECT_EQ(settings.value("coreFieldsOnly", false).toBool(),
              c.rememberedCoreFields.isValid() && c.rememberedCoreFields.toBool())
        << c.what;
  }
}

TEST_F(CaptureWindowTest, AFolderChosenAndTheBoxTickedAreRemembered) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const ScopedTempDir chosen;
  QSettings settings(QString::fromStdU16String((scratch.path() / "window.conf").u16string()),
                     QSettings::IniFormat);
  window->useSettings(&settings, false, false);
  QString offered;
  // Stands in for the folder dialog and notes where it would have opened. No folder has been
  // chosen so far, so that is expected to be the working directory.
  window->chooseFolder = [&](const QString& start) {
    offered = start;
    return QString::fromStdU16String(chosen.path().u16string());
  };
  QTest::keyClick(addressEntry(), Qt::Key_O, Qt::AltModifier);
  QTest::keyClick(addressEntry(), Qt::Key_R, Qt::AltModifier);
  EXPECT_EQ(offered.toStdU16String(), fs::current_path().u16string());
  EXPECT_EQ(settings.value("folder").toString().toStdU16String(), chosen.path().u16string());
  EXPECT_TRUE(settings.value("coreFieldsOnly").toBool());
  EXPECT_TRUE(coreFieldsBox()->isChecked());

  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  EXPECT_EQ(read_file(chosen.path() / "Window Test Book.ris").find("DP  - Quorvel"),
            std::string::npos);

  // A cancelled dialog changes nothing.
  window->chooseFolder = [](const QString&) { return QString(); };
  press(button("folderButton"));
  EXPECT_EQ(settings.value("folder").toString().toStdU16String(), chosen.path().u16string());
}

// The format chosen is remembered, goes to the next capture, and its record can be undone; a
// window opened later shows it.
TEST_F(CaptureWindowTest, AFormatChosenIsRememberedAndUsed) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const ScopedTempDir chosen;
  QSettings settings(QString::fromStdU16String((scratch.path() / "window.conf").u16string()),
                     QSettings::IniFormat);
  window->useSettings(&settings, false, false);
  window->chooseFolder = [&](const QString&) {
    return QString::fromStdU16String(chosen.path().u16string());
  };
  press(button("folderButton"));
  auto* formatBox = findWidget<QComboBox>(*window, "formatBox");
  EXPECT_EQ(formatBox->currentText(), "RIS");
  QTest::keyClick(addressEntry(), Qt::Key_M, Qt::AltModifier);
  EXPECT_TRUE(formatBox->hasFocus());
  // The index follows the order of the output formats, and 2 is CSL-JSON here. Setting it counts
  // as the user's choice, so it must be in the settings at once, without a capture.
  formatBox->setCurrentIndex(2);
  EXPECT_EQ(settings.value("format").toString(), "csl-json");

  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  const fs::path file = chosen.path() / "Window Test Book.json";
  // The start of a JSON array with one object, where a RIS file would begin with its type line;
  // the file's extension changes along with it.
  EXPECT_EQ(read_file(file).rfind("[\n  {\n    \"id\": ", 0), 0u);
  press(button("undoButton"));
  EXPECT_FALSE(fs::exists(file));

  // The new window is built before the old one is destroyed by the assignment. Afterwards it gets
  // the same settings, from which it must take the format without any choice being made in it.
  window = newWindow();
  window->useSettings(&settings, false, false);
  EXPECT_EQ(findWidget<QComboBox>(*window, "formatBox")->currentText(), "CSL-JSON");
}

TEST_F(CaptureWindowTest, ALongFolderIsShortenedInTheMiddleAndNeverWidensTheWindow) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QApplication::processEvents();
  const int width = window->width();
  // The 120 letters force the line to be shortened, and the last folder is really named
  // "&lt;b&gt;", entities and all. Decoding that name at any step would turn it into "<b>" and
  // show a folder that does not exist.
  const fs::path deep = scratch.path() / std::string(120, 'd') / "&lt;b&gt;";
  fs::create_directories(deep);
  window->chooseFolder = [&](const QString&) {
    return QString::fromStdU16String(deep.u16string());
  };
  press(button("folderButton"));
  QApplication::processEvents();
  EXPECT_EQ(window->width(), width);
  EXPECT_TRUE(label("folderLine")->text().contains(QChar(0x2026)))
      << label("folderLine")->text().toStdString();
  EXPECT_TRUE(label("folderLine")->text().endsWith("&lt;b&gt;"))
      << label("folderLine")->text().toStdString();
  // The whole path, as text: the tooltip shows "&lt;b&gt;" as it is, not "<b>".
  const QString tip = label("folderLine")->toolTip();
  // Qt decides by this same test whether a tooltip is shown as markup, so the text is read the way
  // it would appear, whichever form the window chose.
  const QString tipShows =
      Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
  EXPECT_TRUE(tipShows.endsWith(QString::fromStdU16String(deep.u16string()))) << tip.toStdString();
}

// --- The login cookie ---

TEST_F(CaptureWindowTest, ACookieSetInTheWindowIsSavedForTheUserAloneAndUsedAtOnce) {
  // Neither "config" nor the folder in it exists yet, so saving has to create them.
  const fs::path file = scratch.path() / "config" / "quorvel2ris" / "cookie";
  window->useCookieFile(file);
  EXPECT_EQ(label("cookieLine")->property("fullText").toString(),
            "No cookie: pages are fetched as a visitor");

  const std::string secret = "sid=window-secret";
  fs::path asked;
  window->askCookie = [&](const fs::path& where) -> std::optional<QString> {
    asked = where;
    return QString::fromStdString(secret);
  };
  press(button("cookieButton"));
  EXPECT_EQ(asked, file);
  EXPECT_EQ(read_file(file), secret + "\n");
  // The mask leaves out the set-id and sticky bits; what remains must be exactly reading and
  // writing for the owner, mode 600.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const QString line = label("cookieLine")->property("fullText").toString();
  EXPECT_TRUE(line.startsWith("Cookie: ")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("config/quorvel2ris/cookie")) << line.toStdString();

  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  // No new window and no second useCookieFile call in between: a cookie saved must already go with
  // the next request.
  EXPECT_EQ(lastCookie, secret);
  // The cookie is the user's login: the window never shows it.
  for (const QString& shown :
       {window->statusText(), statusLabel()->text(), statusLabel()->toolTip(),
        label("cookieLine")->text(), label("cookieLine")->toolTip()})
    EXPECT_FALSE(shown.contains("window-secret"));

  // A dialog cancelled leaves the file as it was.
  window->askCookie = [](const fs::path&) { return std::nullopt; };
  press(button("cookieButton"));
  EXPECT_EQ(read_file(file), secret + "\n");
}

TEST(CookieFile, IsWrittenReadableByTheUserAloneWhateverWasThere) {
  const ScopedTempDir dir;
  const struct {
    const char* what;
    fs::path file;
    std::string before;  // written first with mode 644; empty: no file
  } cases[] = {
      {"a folder still missing", dir.path() / "new" / "cookie", ""},
      {"an old cookie readable by all", dir.path() / "cookie", "sid=old\n"},
  };
  for (const auto& c : cases) {
    // The old file starts out with mode 644. Writing into it would keep that mode, so this case
    // shows that saving also narrows the rights of a file that is already there.
    if (!c.before.empty()) {
      quorvel::testing::write_file(c.file, c.before);
      fs::permissions(c.file, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
    }
    saveCookieFile(c.file, "sid=new");
    EXPECT_EQ(read_file(c.file), "sid=new\n") << c.what;
    EXPECT_EQ(fs::status(c.file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << c.what;
    // Builds the path "cookie.new" next to the file; nothing by that name may be left behind with
    // the cookie in it.
    EXPECT_FALSE(fs::exists(fs::path(c.file) += ".new")) << c.what;
  }
}

// A browser's "Copy request headers" gives a block of lines; the cookie alone is saved.
TEST_F(CaptureWindowTest, ACookieIsTakenOutOfPastedRequestHeadersAndOtherTextLeavesItAsItWas) {
  const fs::path file = scratch.path() / "config" / "quorvel2ris" / "cookie";
  window->useCookieFile(file);
  QString pasted = QStringLiteral(
      "GET /book HTTP/2\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\n"
      "Cookie: sid=made-up; ck=1\r\nAccept: text/html\r\n");
  window->askCookie = [&](const fs::path&) -> std::optional<QString> { return pasted; };
  press(button("cookieButton"));
  EXPECT_EQ(read_file(file), "sid=made-up; ck=1\n");

  pasted = QStringLiteral("GET /book HTTP/2\nHost: 127.0.0.1\nUser-Agent: Mozilla/5.0\n");
  press(button("cookieButton"));
  // The refused text must not touch the earlier cookie, neither in the file here nor in the
  // request sent further down.
  EXPECT_EQ(read_file(file), "sid=made-up; ck=1\n");
  EXPECT_EQ(window->statusText(),
            "The cookie was not saved: it holds a browser's request headers without a Cookie "
            "line; copy those of a book page's request while signed in");

  enterUrl("/book");
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  EXPECT_EQ(lastCookie, "sid=made-up; ck=1");
}

// Such a cookie stops every capture, so the line says why in full, on as many lines as it takes,
// and the capture refused offers the way to mend it.
TEST_F(CaptureWindowTest, ACookieThatCannotBeUsedIsSaidInFullAndNoPageIsFetched) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  const fs::path file = scratch.path() / "cookie";
  // A line break cannot be part of a header's value, so a file with two lines gives no usable
  // cookie.
  quorvel::testing::write_file(file, "sid=secret\nck=secret\n");
  window->useCookieFile(file);
  QLabel* line = label("cookieLine");
  const QString full = line->property("fullText").toString();
  EXPECT_TRUE(full.startsWith("No cookie: cannot use the cookie file ")) << full.toStdString();
  EXPECT_TRUE(full.endsWith("copy the value of the Cookie request header alone"))
      << full.toStdString();
  EXPECT_TRUE(line->wordWrap());
  EXPECT_EQ(line->text(), full);
  // More than one and a half line heights, which a single line with its margins would not reach:
  // with lines of 16 the label must be over 24 high.
  EXPECT_GT(line->height(), line->fontMetrics().height() * 3 / 2) << "on one line only";
  // Its height follows its lines as the window's width changes.
  const auto linesHeight = [line] {
    return line->fontMetrics()
        .boundingRect(0, 0, line->width(), 100000, Qt::TextWordWrap, line->text())
        .height();
  };
  // The steps add up: first 300 wider, then 200 narrower than that, which is still 100 above the
  // start. The text wraps differently at each width, and the label's height must follow both ways.
  for (const int wider : {300, -200}) {
    window->resize(window->width() + wider, window->height());
    QApplication::processEvents();
    EXPECT_EQ(line->text(), full) << wider;
    EXPECT_EQ(line->height(), linesHeight()) << wider;
  }

  enterUrl("/book");
  press(button("captureButton"));
  // The refusal comes before any request, so no wait is needed; a page fetched without the cookie
  // would count here.
  EXPECT_EQ(requests.load(), 0);
  EXPECT_TRUE(window->statusText().startsWith("Capture failed: cannot use the cookie file "))
      << window->statusText().toStdString();
  EXPECT_TRUE(window->statusText().endsWith(
      "no page is fetched until a fresh cookie is saved with Set cookie… (Alt+K)"))
      << window->statusText().toStdString();
  EXPECT_FALSE(window->statusText().contains("secret"));

  // A fresh cookie mends it, and the line is one line again.
  window->askCookie = [](const fs::path&) -> std::optional<QString> {
    return QStringLiteral("sid=fresh");
  };
  press(button("cookieButton"));
  // Wrapping is only for the explanation. With a usable cookie the line goes back to one line,
  // which is shortened where needed.
  EXPECT_FALSE(line->wordWrap());
  press(button("captureButton"));
  ASSERT_TRUE(captureEnds());
  EXPECT_EQ(lastCookie, "sid=fresh");
}

TEST_F(CaptureWindowTest, AChoiceThatCannotBeKeptIsSaid) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  // A file where the settings' folder should be: no one, not even root, can write there.
  const fs::path folder = scratch.path() / "settings";
  quorvel::testing::write_file(folder, "");
  QSettings settings(QString::fromStdU16String((folder / "window.conf").u16string()),
                     QSettings::IniFormat);
  window->useSettings(&settings, false, false);
  QTest::keyClick(addressEntry(), Qt::Key_R, Qt::AltModifier);
  // The choice still holds for the open window; only keeping it has failed, and the message has to
  // make that difference.
  EXPECT_TRUE(coreFieldsBox()->isChecked());
  EXPECT_EQ(window->statusText().toStdString(),
            "The choice holds until the window closes but cannot be kept: " +
                (folder / "window.conf").string() + " cannot be written");
}

TEST(CookieDialog, HidesTheCookieAndGivesWhatWasPasted) {
  const CookieDialog dialog("/home/reader/.config/quorvel2ris/cookie", nullptr);
  auto* field = findWidget<QLineEdit>(dialog, "cookieField");
  auto* save = findWidget<QPushButton>(dialog, "saveButton");
  EXPECT_EQ(field->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(save->isEnabled());
  // Blanks around the text are removed, but a "Cookie:" in front is left for the code that saves
  // it. Blanks alone count as nothing, so the Save button stays disabled for them.
  const struct {
    const char* typed;
    const char* cookie;
  } cases[] = {
      {"sid=1; lang=zh", "sid=1; lang=zh"},
      {"  Cookie: sid=2  ", "Cookie: sid=2"},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    field->clear();
    QTest::keyClicks(field, c.typed);
    EXPECT_EQ(dialog.cookie().toStdString(), c.cookie) << c.typed;
    EXPECT_EQ(save->isEnabled(), *c.cookie != '\0') << c.typed;
  }
  // Request headers pasted keep their lines, for the cookie to be taken out of them.
  field->clear();
  // insert() takes the text in one piece, as a paste does, because typed keys could not bring line
  // breaks in. Only the last line feed goes, as blank space at the end.
  field->insert(QStringLiteral("GET / HTTP/2\nCookie: sid=4\n"));
  EXPECT_EQ(dialog.cookie(), QStringLiteral("GET / HTTP/2\nCookie: sid=4"));
}

// --- Hand-offs ---

TEST_F(CaptureWindowTest, LinksDroppedOnTheWindowAreCapturedInTheirOrder) {
  const struct {
    const char* what;
    std::function<void(QMimeData&)> fill;
  } cases[] = {
      {"links",
       [this](QMimeData& data) {
         data.setUrls({QUrl(QString::fromStdString(server.url("/book"))),
                       QUrl(QString::fromStdString(server.url("/other")))});
       }},
      {"text of two lines",
       [this](QMimeData& data) {
         data.setText(
             QString::fromStdString(server.url("/book") + "\n" + server.url("/other") + "\n"));
       }},
  };
  int records = 0;
  for (const auto& c : cases) {
    // Must outlive both events, which hold only a pointer to it.
    QMimeData data;
    c.fill(data);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    // Qt delivers a drop only where the drag was accepted on entering, so the drop sent by hand
    // below would prove little without this.
    EXPECT_TRUE(enter.isAccepted()) << c.what;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Two more records per case, counted over both: the second case captures the same two pages
    // again and appends them.
    records += 2;
    ASSERT_TRUE(eventually([&] {
      return window->recordsWritten() == records && !window->isCapturing();
    })) << c.what
        << ": " << window->statusText().toStdString();
    EXPECT_TRUE(fs::equivalent(labelPath(), scratch.path() / "Other Book.ris")) << c.what;
  }
}

TEST(StartupError, IsShownInADialogThatNamesTheProblem) {
  // The tests run offscreen, where no one would see a dialog.
  EXPECT_FALSE(startupErrorNeedsDialog());
  QString shown;
  QTimer closer;
  // showStartupError does not return while its dialog is open, so the dialog has to be read and
  // closed from inside its own event loop. The timer looks every 10 ms for a visible message box
  // among the top-level windows, notes its text and closes it, which lets the call below return.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        shown = box->informativeText();
        box->close();
      }
    }
  });
  closer.start(10);
  showStartupError(
      "quorvel2ris-gui: --output-dir: Directory does not exist: /no/such/folder (see --help)\n");
  // The terminal's advice is left out.
  EXPECT_EQ(shown, "quorvel2ris-gui: --output-dir: Directory does not exist: /no/such/folder");
}

// --- Accessibility and look ---

TEST_F(CaptureWindowTest, EveryControlHasANameAndATooltipAndTheFieldItsLabel) {
  EXPECT_EQ(label("addressLabel")->buddy(), addressEntry());
  EXPECT_EQ(label("addressLabel")->text(), "&Book page address or ISBN");
  const QWidget* controls[] = {
      addressEntry(),         button("clipButton"),     button("captureButton"),
      button("quitButton"),   button("openFileButton"), button("openFolderButton"),
      button("undoButton"),   button("folderButton"),   coreFieldsBox(),
      button("cookieButton"), button("stopButton"),     captureList()};
  for (const QWidget* control : controls) {
    EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
    EXPECT_FALSE(control->toolTip().isEmpty()) << control->accessibleName().toStdString();
  }
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  button("quitButton")->setFocus();
  // The "&B" in the label's text makes Alt+B its mnemonic, and a label hands its mnemonic to its
  // buddy. Starting from Quit shows that the focus really moves.
  QTest::keyClick(button("quitButton"), Qt::Key_B, Qt::AltModifier);
  EXPECT_EQ(QApplication::focusWidget(), addressEntry());
}

TEST_F(CaptureWindowTest, TheWindowWidensWithItsFieldButNeverNarrowsNorChangesHeight) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  QApplication::processEvents();
  const QSize start = window->size();
  const int field = addressEntry()->width();
  // With a start of 500 by 300, asking for 800 by 500 gives 800 by 300, and asking for 400 by 250
  // leaves 500 by 300. The start is thus the smallest width, and the height follows the content
  // alone.
  const struct {
    const char* what;
    QSize asked;
    int width;  // the width it gets
  } cases[] = {
      {"wider and taller", start + QSize(300, 200), start.width() + 300},
      {"narrower and lower", start - QSize(100, 50), start.width()},
      {"back to its start", start, start.width()},
  };
  for (const auto& c : cases) {
    window->resize(c.asked);
    QApplication::processEvents();
    EXPECT_EQ(window->width(), c.width) << c.what;
    EXPECT_EQ(window->height(), start.height()) << c.what;
    // The whole gain in width goes to the address field, so at the start's width the difference is
    // 0 again.
    EXPECT_EQ(addressEntry()->width() - field, c.width - start.width()) << c.what;
  }
}

TEST_F(CaptureWindowTarget, IsbnIsCapturedThroughTheSiteAndAWrongOneIsRefusedAtOnce) {
  captureSettings.site = site.url("/");
  CaptureWindow window(captureSettings);

  // The digits before the last, weighted 1 and 3 in turn, add up to 130, a multiple of 10, so the
  // check digit must be 0. The 1 here is wrong and can be refused without asking the site, while
  // the 0 below is accepted.
  findWidget<QLineEdit>(window, "addressEntry")->setText("978-7-5366-9293-1");
  ::testing::internal::CaptureStderr();
  window.startCapture();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window.isCapturing());
  EXPECT_TRUE(window.statusText().contains("is not a valid ISBN: its check digit"))
      << window.statusText().toStdString();
  EXPECT_EQ(site.requests(), 0);

  findWidget<QLineEdit>(window, "addressEntry")->setText("978-7-5366-9293-0");
  window.startCapture();
  ASSERT_TRUE(eventually([&] { return !window.isCapturing(); }));
  EXPECT_EQ(window.statusText().section('\n', 0, 0).toStdU16String(),
            (target.path() / u8"三体.ris").u16string())
      << window.statusText().toStdString();
  // The hyphens are gone from the address asked for, and the site's answer leads on to the book's
  // page: two requests in all, none of them from the refused number.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/isbn/9787536692930/", "/book"}));
}

// --- Fonts ---

TEST(WindowFont, ResolvesChineseToRealGlyphs) {
  CaptureWindow window;
  const QString text = QString::fromUtf8("三体：地球往事 刘慈欣 译者 出版社");
  // Laid out with the status label's own font, because that is where titles appear, and without
  // painting anything: the glyph numbers alone tell whether the characters can be drawn.
  QTextLayout layout(text, findWidget<QLabel>(window, "statusLabel")->font());
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 glyph : run.glyphIndexes()) {
      // Glyph 0 is a font's sign for a character it lacks, usually drawn as an empty box.
      EXPECT_NE(glyph, 0u) << "a box in " << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  // One glyph for each character, blanks included; fewer would mean that some were dropped without
  // even a box.
  EXPECT_EQ(glyphs, text.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the suite at build time, where there may be no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Widgets need the application object, and it has to outlive them, so it is made before the
  // tests run and destroyed after the last.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
