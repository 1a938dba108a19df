/*
 * Drives the capture window through its own widgets: a test fills the address field, presses a
 * button or sends a key, lets the event loop run until the capture is over, and then checks the
 * label, the tooltip, the record count and the files on disk. Pages come from local servers inside
 * the test process, whose handlers run on other threads, so a gate and atomic counters link them
 * to the test. A stopped capture can outlive its window, which is why tests release whatever
 * blocks it and wait for the count of running capture threads to reach zero. The widgets need the
 * application object that main creates before the first test.
 */
#include "ui/tkurl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/support/book_site.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_files.h"

namespace fs = std::filesystem;
using quorvel::testing::LoopbackServer;
using quorvel::testing::refused_url;
using quorvel::testing::read_file;
using quorvel::testing::ScopedTempDir;

namespace {

// The capture drops the " (Quorvel)" ending of the title: the file becomes "Window Test Book.ris"
// and the record holds "TI  - Window Test Book". The ISBN comes back in the record's SN line.
constexpr std::string_view book_page = R"(<html><head><title>Window Test Book (Quorvel)</title></head>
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
<meta charset="x)" "\x1b" R"([8m<b>SECURITY ALERT</b>">
<title>A &amp;lt; B &lt;font color=red size=7&gt;ALERT&lt;/font&gt; (Quorvel)</title></head>
<body><div class="" id="info"><span class="pl">ISBN:</span> 9787000000017<br/></div></body></html>
)";

// Has a usable title but no "info" block, so a capture must fail rather than write a record made
// of the title alone.
constexpr std::string_view page_without_info =
    "<html><head><title>Bare Book (Quorvel)</title></head><body></body></html>";

/// Holds server handlers back until the test lets them go.
class Gate {
 public:
  // A failed ASSERT returns from a test early, so destruction opens the gate as well and no waiter
  // is left blocked.
  ~Gate() { open(); }
  void open() {
    // A promise throws when it is given a value twice; call_once lets a test open the gate and the
    // destructor open it again.
    std::call_once(opened_, [this] { promise_.set_value(); });
  }
  void wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  // Must stay below promise_, since members are initialised in declaration order and this one
  // takes its future from it. Being shared, it lets several handlers wait at once, and after
  // open() any later wait() returns immediately.
  std::shared_future<void> future_ = promise_.get_future().share();
  std::once_flag opened_;
};

/// Makes `dir` the working directory for its lifetime: the window writes where it runs.
class CurrentDirectory {
 public:
  // The old directory is read in the initialiser list, before the body changes it. The working
  // directory belongs to the whole process, so two such objects must nest and not overlap.
  explicit CurrentDirectory(const fs::path& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~CurrentDirectory() { fs::current_path(previous_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path previous_;
};

/// Polls the event loop until `condition` holds; the bound only matters when a test fails.
template <typename Condition>
bool eventually(Condition condition) {
  // qWaitFor keeps processing events while it waits, so what a capture thread sends to the window
  // can arrive. It returns true as soon as the condition holds and false after five seconds, so
  // callers have to check the result.
  return QTest::qWaitFor(condition, 5000);
}

// Builds a running server and a visible window afresh for each test. The order of the members
// matters: what a capture or a handler uses is declared before what uses it, and the destructor
// takes care of the captures that are still running.
class CaptureWindow : public ::testing::Test {
 protected:
  CaptureWindow() {
    auto serve = [](std::string_view page) {
      // The handler runs long after the constructor has returned, so it copies the view; the view
      // points at a string constant, which lives as long as the program.
      return [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(page), "text/html; charset=utf-8");
      };
    };
    server.server().Get("/book", serve(book_page));
    server.server().Get("/bare", serve(page_without_info));
    server.server().Get("/markup", serve(page_with_markup));
    server.server().Get("/long", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(quorvel::testing::book_page(longTitle(), "long"), "text/html; charset=utf-8");
    });
    // The number in the path becomes the status of the answer, so "/status/404" answers 404. The
    // pattern admits digits only, which is what std::stoi needs here.
    server.server().Get(R"(/status/(\d+))", [](const httplib::Request& request,
                                               httplib::Response& response) {
      response.status = std::stoi(request.matches[1]);
      response.set_content("<html><head><title>Error (Quorvel)</title></head></html>", "text/html");
    });
    // Runs on a server thread, hence the atomic counter. Tests that expect no traffic compare it
    // with zero.
    server.server().set_logger([this](const httplib::Request&, const httplib::Response&) { ++requests; });
    server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // Counted before the wait: once a test sees slowRequests at 1, the request has arrived and
      // the capture is held in the middle of its fetch.
      ++slowRequests;
      gate.wait();
      response.set_content(std::string(book_page), "text/html; charset=utf-8");
    });
    // The routes and the logger are in place before the server starts, so no server thread reads
    // them while they change.
    server.start();

    quorvel::CaptureOptions options;
    // The options hold a pointer and not a copy, so the fixture's headers must outlive every
    // capture that was started with them.
    options.headers = &headers;
    options.pause = std::chrono::milliseconds(0);
    // Takes the place of real waiting, so pauses cost a test no time. A stop request still has to
    // end the capture here, which it does by throwing FetchCancelled.
    options.hooks.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
      if (stop.stop_requested()) throw quorvel::FetchCancelled();
    };
    options.hooks.report = [](std::string_view) {};
    window = std::make_unique<tkURL>(options);
    window->show();
    // Keeps the folders the window asks to open, so that a test can compare them with the scratch
    // folder.
    window->openFolder = [this](const QUrl& folder) { openedFolders << folder; };
  }

  /// A title of 300 characters, words of ten letters.
  static std::string longTitle() {
    // Grows by 11 characters a turn after the first word: 10, 21 and so on up to 296, then 307.
    // The cut to 300 leaves "Lon" as the last word.
    std::string title;
    while (title.size() < 300) title += title.empty() ? "Longwords0" : " Longwords0";
    return title.substr(0, 300);
  }

  void enterUrl(const std::string& path) {
    window->entry->setText(QString::fromStdString(server.url(path)));
  }
  // Lets waiting handlers go before the server stops and waits for them, and lets the captures
  // that were stopped end before the server goes.
  ~CaptureWindow() override {
    // These steps belong in the body because members are destroyed only after it: the server, the
    // headers and the gate still exist while the last captures end. Opening the gate first frees a
    // blocked handler, without which the final wait could run into its time limit.
    gate.open();
    window.reset();
    eventually([] { return CaptureThread::stillRunning() == 0; });
  }

  void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  // Returns at once when the capture has already ended, or has not started yet, so it only suits
  // starts that take effect within the press itself.
  bool captureEnds() {
    return eventually([this] { return !window->isCapturing(); });
  }
  /// The path that the label shows first after a capture, whole.
  fs::path labelPath() const {
    // Reads cwd and not the label's own text, because the label may show the path shortened.
    return fs::path(window->cwd.section(QLatin1Char('\n'), 0, 0).toStdU16String());
  }
  fs::path bookFile() const { return scratch.path() / "Window Test Book.ris"; }

  ScopedTempDir scratch;
  // Declared after scratch, so it is destroyed first and the process leaves the folder before the
  // folder's owner goes.
  CurrentDirectory inScratch{scratch.path()};
  Gate gate;  // outlives the server, whose handlers may still be waiting on it when it stops
  LoopbackServer server;
  // Written by server threads and read by the test's thread, so both counters are atomic.
  std::atomic<int> slowRequests{0};
  std::atomic<int> requests{0};  // every request the server answered
  QList<QUrl> openedFolders;
  // Declared before the window, whose options point to it.
  quorvel::HeaderMap headers{{"User-Agent", "window test"}};
  std::unique_ptr<tkURL> window;
};

TEST_F(CaptureWindow, LabelReadsNoneAtStart) {
  EXPECT_EQ(window->cwd, "None");
  EXPECT_EQ(window->label->text(), "None");
  EXPECT_TRUE(window->entry->text().isEmpty());
  // Each button's first letter is its mnemonic; the text shown is the same.
  EXPECT_EQ(window->bClip->text(), "&Clip");
  EXPECT_EQ(window->bUrl->text(), "&URL");
  EXPECT_EQ(window->bQuit->text(), "&Quit");
  EXPECT_EQ(window->top.windowTitle(), "quorvel2ris");
}

// A short text set directly reaches the label unchanged, with its line break and its "<b>" as they
// are.
TEST_F(CaptureWindow, SettingCwdUpdatesLabel) {
  window->setCwd("first\nsecond <b>");
  EXPECT_EQ(window->cwd, "first\nsecond <b>");
  EXPECT_EQ(window->label->text(), "first\nsecond <b>");
}

TEST_F(CaptureWindow, ClipReplacesFieldWithClipboardText) {
  window->entry->setText("old text");
  QGuiApplication::clipboard()->setText("http://127.0.0.1/subject/1/");
  press(window->bClip);
  EXPECT_EQ(window->entry->text(), "http://127.0.0.1/subject/1/");
}

// An empty clipboard counts as text like any other: the old address goes away instead of staying
// behind unnoticed.
TEST_F(CaptureWindow, ClipWithEmptyClipboardEmptiesField) {
  window->entry->setText("old text");
  QGuiApplication::clipboard()->clear();
  press(window->bClip);
  EXPECT_TRUE(window->entry->text().isEmpty());
}

TEST_F(CaptureWindow, UrlAppendsRecordAndShowsAbsolutePathOfFile) {
  enterUrl("/book");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());

  EXPECT_TRUE(labelPath().is_absolute()) << window->cwd.toStdString();
  // Asserted first because fs::equivalent reports an error for files that do not exist. The
  // comparison is of files and not of spellings, so a scratch folder reached through a symbolic
  // link still matches.
  ASSERT_TRUE(fs::exists(labelPath())) << window->cwd.toStdString();
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
  const std::string record = read_file(bookFile());
  // Searching backwards from position 0 can only match at the very start, so this checks that the
  // file begins with the record.
  EXPECT_EQ(record.rfind("TY  - BOOK\n", 0), 0u) << record;
  EXPECT_NE(record.find("TI  - Window Test Book\n"), std::string::npos) << record;
  EXPECT_NE(record.find("SN  - 9787000000017"), std::string::npos) << record;
  EXPECT_TRUE(window->bUrl->isEnabled());
}

TEST_F(CaptureWindow, UrlTwiceAppendsTwoRecordsAndShowsSamePath) {
  enterUrl("/book");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());
  const QString first = window->cwd;
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());

  // The same path, the count, and below them the warning that the file already held the record.
  EXPECT_EQ(window->cwd.section('\n', 0, 0), first.section('\n', 0, 0));
  EXPECT_EQ(window->cwd.section('\n', 1, 1), "2 records written by this window");
  EXPECT_TRUE(window->cwd.section('\n', 2, 2).contains("appended again")) << window->cwd.toStdString();
  EXPECT_EQ(window->recordsWritten(), 2);
  const std::string records = read_file(bookFile());
  // The first and the last match lie at different positions only when the tag occurs at least
  // twice.
  EXPECT_NE(records.find("TY  - BOOK"), records.rfind("TY  - BOOK")) << records;
}

TEST_F(CaptureWindow, PageWithoutBookInformationShowsWhatToCheckAndWritesNothing) {
  enterUrl("/bare");
  ::testing::internal::CaptureStderr();
  press(window->bUrl);
  // The result is kept and asserted only after standard error is released: a failed ASSERT leaves
  // the test at once, and gtest allows just one capture of standard error at a time.
  const bool ended = captureEnds();
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  EXPECT_TRUE(window->label->text().contains(QString::fromUtf8(quorvel::no_book_information)))
      << window->label->text().toStdString();
  EXPECT_EQ(window->recordsWritten(), 0);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindow, UrlWithEmptyFieldShowsFailureAndWindowStillWorks) {
  // A text from before makes sure that the failure read below replaced something and was not there
  // already.
  window->setCwd("previous result");
  ::testing::internal::CaptureStderr();
  press(window->bUrl);
  const bool ended = captureEnds();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  const QString failure = window->label->text();
  EXPECT_TRUE(failure.startsWith("Capture failed: ")) << failure.toStdString();
  EXPECT_GT(failure.size(), QString("Capture failed: ").size()) << "the reason is missing";
  // The same words go to the label and to standard error, so someone who started the window from a
  // terminal sees the reason too.
  EXPECT_NE(errors.find(failure.toStdString()), std::string::npos) << errors;
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  enterUrl("/book");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
}

TEST_F(CaptureWindow, UrlIsDisabledWhileCaptureRunsAndClipStillWorks) {
  enterUrl("/slow");
  const QString url = window->entry->text();
  press(window->bUrl);
  // Waiting for the request to arrive proves that the capture is under way; the checks below would
  // mean little before that.
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  EXPECT_FALSE(window->bUrl->isEnabled());
  EXPECT_TRUE(window->label->text().contains(url)) << window->label->text().toStdString();
  // A click on a disabled button does nothing. The request count at the end confirms it, since a
  // second capture would have asked for the page again.
  press(window->bUrl);
  QGuiApplication::clipboard()->setText("http://127.0.0.1/next/");
  press(window->bClip);
  EXPECT_EQ(window->entry->text(), "http://127.0.0.1/next/");

  gate.open();
  ASSERT_TRUE(eventually([this] { return window->bUrl->isEnabled(); }));
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
  EXPECT_EQ(slowRequests, 1) << "a second capture ran while the first was running";
}

TEST_F(CaptureWindow, QuitStopsRunningCaptureWithoutWritingRecord) {
  enterUrl("/slow");
  press(window->bUrl);
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  ::testing::internal::CaptureStderr();
  press(window->bQuit);
  ::testing::internal::GetCapturedStderr();
  // The handler is still held at the gate, which opens only in the fixture's destructor, so Quit
  // has to let go of the capture without waiting for the page.
  EXPECT_FALSE(window->isCapturing());
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindow, QuitEndsEventLoop) {
  // A zero timer fires once exec() is running, so the press happens inside the loop that it is
  // meant to end.
  QTimer::singleShot(0, window->bQuit, [this] { press(window->bQuit); });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  // If Quit fails, the loop ends after five seconds with 1, and the test fails on the exit code
  // instead of hanging.
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
}

// --- Layout ---

TEST_F(CaptureWindow, WidthStaysWithinTheScreenWhateverTheLabelHolds) {
  // Lets the pending show and layout events run, so the sizes measured next are the settled ones
  // that every case is compared with.
  QApplication::processEvents();
  const int width = window->top.width();
  const int quitLeft = window->bQuit->mapTo(&window->top, QPoint(0, 0)).x();
  const int screenWidth = window->top.screen()->availableGeometry().width();
  ASSERT_LE(width, screenWidth);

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
  // The cases share one window and run in order, so the last one also shows that a short text
  // after long ones does not shrink the window again.
  for (const auto& c : cases) {
    if (!c.path.empty()) {
      enterUrl(c.path);
      press(window->bUrl);
      ASSERT_TRUE(captureEnds()) << c.what;
    } else {
      window->setCwd(c.text);
    }
    QApplication::processEvents();
    EXPECT_EQ(window->top.width(), width) << c.what;
    EXPECT_LE(window->top.frameGeometry().width(), screenWidth) << c.what;
    // The label's wanted width must fit into its real width, or part of the text would be cut off
    // at the edge.
    EXPECT_LE(window->label->sizeHint().width(), window->label->width()) << c.what;
    EXPECT_EQ(window->bQuit->mapTo(&window->top, QPoint(0, 0)).x(), quitLeft) << c.what;
  }
}

TEST_F(CaptureWindow, ButtonsStayPutFromProgressToResult) {
  QApplication::processEvents();
  // Takes the whole position and not just the left edge: a label that goes from one line to two
  // must not push the buttons down.
  const QPoint quit = window->bQuit->mapTo(&window->top, QPoint(0, 0));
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
      window->setCwd(c.text);
    } else {
      enterUrl(c.path);
      press(window->bUrl);
      ASSERT_TRUE(captureEnds()) << c.what;
    }
    QApplication::processEvents();
    EXPECT_EQ(window->bQuit->mapTo(&window->top, QPoint(0, 0)), quit) << c.what;
  }
}

TEST_F(CaptureWindow, LongPathIsShortenedInTheMiddleWithTheWholePathInItsTooltip) {
  enterUrl("/long");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());

  const QString path = window->cwd.section('\n', 0, 0);
  // Asserted so that the checks below really look at a path; with a failure message in its place,
  // the check that the label lacks it would prove nothing.
  ASSERT_TRUE(path.endsWith(".ris")) << window->cwd.toStdString();
  EXPECT_FALSE(window->label->text().contains(path));
  EXPECT_TRUE(window->label->text().contains(QChar(0x2026))) << "no ellipsis in the middle";
  EXPECT_TRUE(window->label->text().contains(".ris")) << "the end of the path is gone";
  EXPECT_TRUE(window->label->toolTip().contains(path)) << window->label->toolTip().toStdString();
}

TEST_F(CaptureWindow, LabelTextCanBeSelected) {
  const Qt::TextInteractionFlags flags = window->label->textInteractionFlags();
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
  EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard)) << "Ctrl+C would not copy";
  window->setCwd("Capture failed: the site is failing");
  window->label->setSelection(0, 7);
  EXPECT_EQ(window->label->selectedText(), "Capture");
}

// --- Keyboard ---

TEST_F(CaptureWindow, EveryWayToStartACaptureLeavesFocusInTheField) {
  // Keyboard focus and mnemonics work only in the active window, so nothing is typed before it has
  // become active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  const struct {
    const char* what;
    std::function<void()> start;
  } cases[] = {
      {"Enter in the field", [this] { QTest::keyClick(window->entry, Qt::Key_Return); }},
      {"Enter on the keypad", [this] { QTest::keyClick(window->entry, Qt::Key_Enter, Qt::KeypadModifier); }},
      {"Alt+U", [this] { QTest::keyClick(window->entry, Qt::Key_U, Qt::AltModifier); }},
      {"a click on URL", [this] { press(window->bUrl); }},
      {"Space on URL reached with Tab",
       [this] {
         window->bUrl->setFocus();
         QTest::keyClick(window->bUrl, Qt::Key_Space);
       }},
  };
  int records = 0;
  for (const auto& c : cases) {
    enterUrl("/book");
    window->entry->setFocus();
    c.start();
    // A mnemonic presses its button after a short animation, so the capture may start late.
    ++records;
    // captureEnds() would return too early for a capture that has yet to start, so this waits for
    // the count instead. The window is shared by the five cases, so the count goes from 1 to 5.
    ASSERT_TRUE(eventually([&] { return window->recordsWritten() == records; }))
        << c.what << ": " << window->cwd.toStdString();
    EXPECT_EQ(QApplication::focusWidget(), window->entry) << c.what;
  }
}

TEST_F(CaptureWindow, SecondSpaceAfterStartingACaptureNeverQuits) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  enterUrl("/slow");
  window->bUrl->setFocus();
  QTest::keyClick(window->bUrl, Qt::Key_Space);
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));
  // Qt moves the focus on when the focused button is disabled, and the next widget could be Quit.
  // The second Space therefore goes to whichever widget holds the focus now, just as a user's key
  // would.
  EXPECT_NE(QApplication::focusWidget(), window->bQuit);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(window->isCapturing()) << "the second Space stopped the capture";
  EXPECT_TRUE(window->top.isVisible());
}

TEST_F(CaptureWindow, AltCPastesTheClipboard) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  QGuiApplication::clipboard()->setText("http://127.0.0.1/subject/2/");
  QTest::keyClick(window->entry, Qt::Key_C, Qt::AltModifier);
  EXPECT_TRUE(eventually([this] { return window->entry->text() == "http://127.0.0.1/subject/2/"; }))
      << window->entry->text().toStdString();
  EXPECT_EQ(QApplication::focusWidget(), window->entry);
}

TEST_F(CaptureWindow, QuitKeysEndTheEventLoop) {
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top)) << c.what;
    // The lambda may hold c by reference, because exec() runs and returns within the same pass of
    // the loop.
    QTimer::singleShot(0, window->entry, [&] { QTest::keyClick(window->entry, c.key, c.modifiers); });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failsafe.start(5000);
    EXPECT_EQ(QApplication::exec(), 0) << c.what;
  }
}

TEST_F(CaptureWindow, EscStopsARunningCaptureAtOnceAndSaysSo) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  enterUrl("/slow");
  press(window->bUrl);
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  QTest::keyClick(window->entry, Qt::Key_Escape);
  // No events are processed between the key and these checks, so the stop must take full effect
  // inside the key's own handling, although the server has not answered yet.
  EXPECT_FALSE(window->isCapturing());
  EXPECT_EQ(window->cwd, "Capture stopped; nothing was written");
  EXPECT_TRUE(window->bUrl->isEnabled());
  EXPECT_EQ(QApplication::focusWidget(), window->entry);
  EXPECT_TRUE(fs::is_empty(scratch.path()));

  // Late news of the stopped capture never overwrites what the label says.
  QTest::qWait(50);
  EXPECT_EQ(window->cwd, "Capture stopped; nothing was written");
}

// Esc acts on a running capture only: it neither closes the window nor clears the field nor
// replaces the last result.
TEST_F(CaptureWindow, EscWithoutACaptureDoesNothing) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  window->entry->setText("typed");
  window->setCwd("previous result");
  QTest::keyClick(window->entry, Qt::Key_Escape);
  EXPECT_TRUE(window->top.isVisible());
  EXPECT_EQ(window->entry->text(), "typed");
  EXPECT_EQ(window->cwd, "previous result");
}

// --- The address ---

TEST_F(CaptureWindow, BlanksAndLineBreaksAroundTheAddressAreRemoved) {
  const QString url = QString::fromStdString(server.url("/book"));
  const struct {
    const char* what;
    QString typed;      // into the field; empty when it comes from the clipboard
    QString clipboard;
  } cases[] = {
      {"a trailing line feed, typed", url + "\n", {}},
      {"blanks and a CRLF, typed", "  " + url + " \r\n", {}},
      {"a trailing line feed, clipped", {}, url + "\n"},
      {"tabs and line breaks, clipped", {}, "\t\n" + url + "\t\r\n"},
  };
  int records = 0;
  for (const auto& c : cases) {
    // An empty clipboard text selects the typed route. Clip cleans the address as it pastes, while
    // a typed one is cleaned when the capture starts, so only the clipped cases check the field
    // before the press.
    if (c.clipboard.isEmpty()) {
      window->entry->setText(c.typed);
    } else {
      QGuiApplication::clipboard()->setText(c.clipboard);
      press(window->bClip);
      EXPECT_EQ(window->entry->text(), url) << c.what;
    }
    press(window->bUrl);
    ASSERT_TRUE(captureEnds()) << c.what;
    EXPECT_EQ(window->entry->text(), url) << c.what;
    EXPECT_EQ(window->recordsWritten(), ++records) << c.what << ": " << window->cwd.toStdString();
  }
}

TEST_F(CaptureWindow, AddressThatIsNoWebAddressFailsAtOnceWithoutTraffic) {
  // Two of the addresses name the running server by its port, so a request sent in spite of the
  // check would show up in the count.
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
    window->entry->setText(c.typed);
    ::testing::internal::CaptureStderr();
    press(window->bUrl);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // There is no wait after the press: these addresses are refused within the click, before a
    // capture starts.
    EXPECT_FALSE(window->isCapturing()) << c.typed.toStdString();
    EXPECT_TRUE(window->cwd.startsWith("Capture failed: ")) << window->cwd.toStdString();
    EXPECT_TRUE(window->cwd.contains(c.says)) << c.typed.toStdString() << ": " << window->cwd.toStdString();
    EXPECT_NE(errors.find(window->cwd.toStdString()), std::string::npos) << errors;
  }
  // Gives a stray request time to arrive before the count is read.
  QTest::qWait(20);
  EXPECT_EQ(requests, 0);
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// --- What a capture says ---

TEST_F(CaptureWindow, StatusCodesGiveMessagesThatSayWhatToDo) {
  const struct {
    int status;
    QString says;
  } cases[] = {
      {404, "Capture failed: the site has no page at this address (HTTP status 404)"},
      {403, "Capture failed: the site refused the request (HTTP status 403): open the page in "
            "your browser, sign in, and save a fresh cookie"},
      {503, "Capture failed: the site is failing (HTTP status 503); try again later"},
  };
  for (const auto& c : cases) {
    // The answers carry an HTML page with a title, so the empty folder at the end shows that an
    // error page is not taken for a book.
    enterUrl("/status/" + std::to_string(c.status));
    ::testing::internal::CaptureStderr();
    press(window->bUrl);
    const bool ended = captureEnds();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << c.status;
    EXPECT_EQ(window->cwd, c.says) << c.status;
  }
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindow, ARetryIsShownWithItsCountWhileItWaits) {
  // The retry pause lasts until the capture is stopped, so the label can be read during it.
  quorvel::CaptureOptions options;
  options.headers = &headers;
  options.timeout = 2;
  options.hooks.report = [](std::string_view) {};
  options.hooks.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    // The predicate is never true and nobody notifies, so only a stop request ends this wait. The
    // exception then ends the capture in the same way as the fixture's own sleep hook does.
    woken.wait(lock, stop, [] { return false; });
    throw quorvel::FetchCancelled();
  };
  tkURL waiting(options);
  // Nothing accepts connections at this address, which brings the capture to its first retry and
  // into the sleep above.
  waiting.entry->setText(QString::fromStdString(refused_url("/book")));
  press(waiting.bUrl);
  ASSERT_TRUE(eventually([&] { return waiting.cwd == "No connection, trying again (1 of 10)"; }))
      << waiting.cwd.toStdString();
  waiting.stopCapture();
  EXPECT_EQ(waiting.cwd, "Capture stopped; nothing was written");
}

TEST_F(CaptureWindow, ClickingThePathOpensItsFolder) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window->top));
  enterUrl("/book");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());
  QApplication::processEvents();

  // The path is the label's first line, centred; its middle is on the link.
  const QFontMetrics metrics(window->label->font());
  // The blank space above the centred text. With a label 60 high, a text 40 high and lines of 20,
  // top is 10 and the click lands at 20, the middle of the first line. The std::max below covers a
  // label that is lower than its text, where top would be negative.
  const int top = (window->label->height() - window->label->sizeHint().height()) / 2;
  QTest::mouseClick(window->label, Qt::LeftButton, {},
                    QPoint(window->label->width() / 2, std::max(top, 0) + metrics.height() / 2));
  ASSERT_EQ(openedFolders.size(), 1) << window->label->text().toStdString();
  EXPECT_TRUE(fs::equivalent(fs::path(openedFolders[0].toLocalFile().toStdU16String()), scratch.path()))
      << openedFolders[0].toString().toStdString();
}

// --- Text from outside ---

/// The text a reader sees of `markup`, as Qt renders a label or a tooltip.
QString rendered(const QString& markup) {
  // Reading the markup back as text reveals wrong escaping: "a &lt; b" reads as "a < b", so a text
  // that was escaped once comes back exactly as it was.
  QTextDocument document;
  document.setHtml(markup);
  return document.toPlainText();
}

TEST_F(CaptureWindow, TitlesPathsAndPageWordsShowAsPlainTextWithControlsEscaped) {
  enterUrl("/markup");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());
  ASSERT_EQ(window->recordsWritten(), 1) << window->cwd.toStdString();

  const QString& cwd = window->cwd;
  // The page's title decodes once to "A &lt; B <font color=red size=7>ALERT</font>". The file name
  // loses the characters "<", ">" and "/", and the "&lt;" stays as it is instead of being decoded
  // a second time.
  EXPECT_TRUE(cwd.contains("A &lt; B font color=red size=7ALERTfont.ris")) << cwd.toStdString();
  // The character set's name shows in lower case, with its escape character spelled out as the
  // four characters \x1b.
  EXPECT_TRUE(cwd.contains("x\\x1b[8m<b>security alert</b>")) << cwd.toStdString();
  EXPECT_FALSE(cwd.contains(QChar(0x1b))) << cwd.toStdString();
  // The label's first line is the path, perhaps shortened in its middle; the rest is whole.
  EXPECT_EQ(rendered(window->label->text()).section('\n', 1).toStdString(), cwd.section('\n', 1).toStdString());
  // The tooltip holds the whole of cwd, with the path unshortened, plus one line about the click.
  EXPECT_EQ(rendered(window->label->toolTip()).toStdString(),
            (cwd + "\n(click the path to open its folder)").toStdString());
}

TEST_F(CaptureWindow, LongTextWithMarkupHasItsWholeTextInAPlainTooltip) {
  // 400 letters without a blank force the label to shorten. The tail holds both an entity and a
  // tag, and each must come back from the tooltip letter for letter.
  const QString text = "Capture failed: " + QString(400, QLatin1Char('x')) + " &lt;<font size=7>ALERT</font>";
  window->setCwd(text);
  EXPECT_NE(window->label->text(), text) << "not shortened";
  EXPECT_EQ(rendered(window->label->toolTip()).toStdString(), text.toStdString());
}

TEST_F(CaptureWindow, ControlCharactersOfAnAddressShowAsEscapesInTheLabelAndOnStandardError) {
  // Three kinds of control character: an escape, a line feed that would start a forged second
  // message, and U+009B, which lies above the ASCII range.
  const struct {
    QString typed;
    QString shown;
  } cases[] = {
      {QString("http://127.0.0.1/a\x1b[8mb"), "http://127.0.0.1/a\\x1b[8mb"},
      {QString("x\nCapture failed: forged y"), "x\\nCapture failed: forged y"},
      {QString::fromUtf8("a\u009b31mb c"), "a\\u009b31mb c"},
  };
  for (const auto& c : cases) {
    window->entry->setText(c.typed);
    ::testing::internal::CaptureStderr();
    press(window->bUrl);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(window->cwd.contains(c.shown)) << window->cwd.toStdString();
    EXPECT_EQ(window->cwd.count('\n'), 0) << window->cwd.toStdString();
    EXPECT_NE(errors.find(c.shown.toStdString()), std::string::npos) << errors;
    // The single line feed is the one that ends the message, so the one typed into the address was
    // not written out raw.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  }
  EXPECT_EQ(requests, 0);
}

// --- Stopping whatever the capture is doing ---

/// Stands in for a capture whose parse takes long and heeds no stop, until the test lets it go.
struct SlowParse {
  std::promise<void> parsing;
  Gate parsed;
  // Turns true only if before_write returns, which it must not do for a stopped capture.
  std::atomic<bool> wrote{false};

  std::function<quorvel::CaptureResult(const std::string&, const quorvel::CaptureOptions&)> capture() {
    // The function keeps a pointer to this object, so the object must outlive the capture's
    // thread. The tests open the gate and wait until no capture is running before they return.
    return [this](const std::string&, const quorvel::CaptureOptions& options) -> quorvel::CaptureResult {
      parsing.set_value();
      parsed.wait();
      options.before_write();
      wrote = true;
      return {};
    };
  }
};

TEST_F(CaptureWindow, EscDuringALongParseStopsAtOnceAndTheParseWritesNothing) {
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window->top));
  SlowParse parse;
  // Replaced before the press, so nothing is fetched; the address is only there to pass the
  // window's check.
  window->capture = parse.capture();
  enterUrl("/book");
  press(window->bUrl);
  // Blocks without running the event loop, which works because the value is set on the capture's
  // own thread.
  parse.parsing.get_future().wait();

  QTest::keyClick(window->entry, Qt::Key_Escape);
  EXPECT_FALSE(window->isCapturing());
  EXPECT_EQ(window->cwd, "Capture stopped; nothing was written");
  EXPECT_TRUE(window->bUrl->isEnabled());

  parse.parsed.open();
  ASSERT_TRUE(eventually([] { return CaptureThread::stillRunning() == 0; }));
  // Means something only once the thread has ended; before that, false could just be a parse that
  // has not got so far.
  EXPECT_FALSE(parse.wrote);
  EXPECT_EQ(window->cwd, "Capture stopped; nothing was written");
}

TEST_F(CaptureWindow, QuitDuringALongParseEndsTheEventLoopAtOnce) {
  SlowParse parse;
  window->capture = parse.capture();
  enterUrl("/book");
  press(window->bUrl);
  parse.parsing.get_future().wait();

  QTimer::singleShot(0, window->bQuit, [this] {
    ::testing::internal::CaptureStderr();
    press(window->bQuit);
    ::testing::internal::GetCapturedStderr();
  });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
  // The parse is still held at its gate here, so a count of one shows that Quit left the thread to
  // itself instead of joining it.
  EXPECT_EQ(CaptureThread::stillRunning(), 1) << "the loop waited for the parse";

  parse.parsed.open();
  ASSERT_TRUE(eventually([] { return CaptureThread::stillRunning() == 0; }));
  EXPECT_FALSE(parse.wrote);
}

/// Windows that capture from the stand-in catalogue into a scratch folder.
class CaptureWindowTarget : public ::testing::Test {
 protected:
  // Leaves the working directory alone, because these windows are given their folder. A test may
  // still change the options, as long as it does so before it builds its window from them.
  CaptureWindowTarget() {
    options.headers = &headers;
    options.pause = std::chrono::milliseconds(0);
  }

  quorvel::testing::BookSite site;
  ScopedTempDir target;
  quorvel::HeaderMap headers{{"User-Agent", "window test"}};
  quorvel::CaptureOptions options;
};

TEST_F(CaptureWindowTarget, RecordsGoToTheGivenFolderAndSeries) {
  // Without a series the file is named after the book's title; with one, after the series.
  const struct {
    std::optional<std::string> series;
    fs::path file;
  } cases[] = {
      {std::nullopt, target.path() / "三体.ris"},
      {"科幻", target.path() / "科幻.ris"},
  };
  for (const auto& c : cases) {
    tkURL window(options, target.dir_prefix(), c.series);
    window.entry->setText(QString::fromStdString(site.url("/book")));
    window.getEntry();
    ASSERT_TRUE(eventually([&] { return !window.isCapturing(); }));
    // Both sides are compared as UTF-16, so the Chinese file names do not depend on a narrow
    // encoding.
    EXPECT_EQ(window.cwd.section('\n', 0, 0).toStdU16String(), c.file.u16string())
        << window.cwd.toStdString();
    EXPECT_TRUE(fs::exists(c.file));
  }
}

TEST_F(CaptureWindowTarget, IsbnIsCapturedThroughTheSiteAndAWrongOneIsRefusedAtOnce) {
  options.site = site.url("/");
  tkURL window(options, target.dir_prefix());

  // The first twelve digits, weighted 1 and 3 in turn, add up to 130, a multiple of ten, so the
  // check digit has to be 0. The 1 typed here is refused before a request goes out, and the 0
  // further down is accepted.
  window.entry->setText("978-7-5366-9293-1");
  ::testing::internal::CaptureStderr();
  window.getEntry();
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window.isCapturing());
  EXPECT_TRUE(window.cwd.contains("is not a valid ISBN: its check digit")) << window.cwd.toStdString();
  EXPECT_EQ(site.requests(), 0);

  window.entry->setText("978-7-5366-9293-0");
  window.getEntry();
  ASSERT_TRUE(eventually([&] { return !window.isCapturing(); }));
  EXPECT_EQ(window.cwd.section('\n', 0, 0).toStdU16String(), (target.path() / "三体.ris").u16string())
      << window.cwd.toStdString();
  // The site is asked for the number without its hyphens, which leads on to the book's page.
  // Nothing else was requested, so the refused ISBN left no trace.
  EXPECT_EQ(site.paths(), (std::vector<std::string>{"/isbn/9787536692930/", "/book"}));
}

// --- Fonts ---

TEST(WindowFont, ResolvesChineseToRealGlyphs) {
  tkURL window;
  const QString text = QString::fromUtf8("三体：地球往事 刘慈欣 译者 出版社");
  QTextLayout layout(text, window.label->font());
  // glyphRuns() has nothing to return until a line has been laid out between beginLayout() and
  // endLayout().
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  int glyphs = 0;
  for (const QGlyphRun& run : layout.glyphRuns()) {
    for (const quint32 glyph : run.glyphIndexes()) {
      // Index 0 is a font's glyph for characters it lacks, usually drawn as a box.
      EXPECT_NE(glyph, 0u) << "a box in " << run.rawFont().familyName().toStdString();
      ++glyphs;
    }
  }
  // Each of the 18 characters, blanks included, is one UTF-16 unit and must give one glyph. The
  // count also catches an empty layout, for which the loop above would check nothing.
  EXPECT_EQ(glyphs, text.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the suite at build time, where there may be no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt chooses its platform plugin while this object is built, so the variable has to be set
  // before; a value from the environment is kept. The object stays alive until all tests have run,
  // because widgets cannot exist without it.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
