#include "ui/tkurl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"

namespace fs = std::filesystem;
using quorvel::testing::LoopbackServer;
using quorvel::testing::read_file;
using quorvel::testing::ScopedTempDir;

namespace {

constexpr std::string_view book_page = R"(<html><head><title>Window Test Book (Quorvel)</title></head>
<body>
<div class="" id="info">
<span class="pl">出版社:</span> Loopback Press<br/>
<span class="pl">出版年:</span> 2021-4<br/>
<span class="pl">ISBN:</span> 9787000000017<br/>
</div>
</body></html>
)";

constexpr std::string_view page_without_info =
    "<html><head><title>Bare Book (Quorvel)</title></head><body></body></html>";

/// Holds server handlers back until the test lets them go.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    std::call_once(opened_, [this] { promise_.set_value(); });
  }
  void wait() const { future_.wait(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> future_ = promise_.get_future().share();
  std::once_flag opened_;
};

/// Makes `dir` the working directory for its lifetime: the window writes where it runs.
class CurrentDirectory {
 public:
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
  return QTest::qWaitFor(condition, 5000);
}

class CaptureWindow : public ::testing::Test {
 protected:
  CaptureWindow() {
    auto serve = [](std::string_view page) {
      return [page](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(page), "text/html; charset=utf-8");
      };
    };
    server.server().Get("/book", serve(book_page));
    server.server().Get("/bare", serve(page_without_info));
    server.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      ++slowRequests;
      gate.wait();
      response.set_content(std::string(book_page), "text/html; charset=utf-8");
    });
    server.start();

    quorvel::CaptureOptions options;
    options.headers = &headers;
    options.pause = std::chrono::milliseconds(0);
    options.hooks.sleep = [](std::chrono::milliseconds, std::stop_token stop) {
      if (stop.stop_requested()) throw quorvel::FetchCancelled();
    };
    options.hooks.report = [](std::string_view) {};
    window = std::make_unique<tkURL>(options);
    window->show();
  }

  void enterUrl(const std::string& path) {
    window->entry->setText(QString::fromStdString(server.url(path)));
  }
  // Lets waiting handlers go before the server stops and waits for them.
  ~CaptureWindow() override { gate.open(); }

  void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
  bool captureEnds() {
    return eventually([this] { return !window->isCapturing(); });
  }
  fs::path labelPath() const { return fs::path(window->label->text().toStdU16String()); }
  fs::path bookFile() const { return scratch.path() / "Window Test Book.ris"; }

  ScopedTempDir scratch;
  CurrentDirectory inScratch{scratch.path()};
  Gate gate;  // outlives the server, whose handlers may still be waiting on it when it stops
  LoopbackServer server;
  std::atomic<int> slowRequests{0};
  quorvel::HeaderMap headers{{"User-Agent", "window test"}};
  std::unique_ptr<tkURL> window;
};

TEST_F(CaptureWindow, LabelReadsNoneAtStart) {
  EXPECT_EQ(window->cwd, "None");
  EXPECT_EQ(window->label->text(), "None");
  EXPECT_TRUE(window->entry->text().isEmpty());
  EXPECT_EQ(window->bClip->text(), "Clip");
  EXPECT_EQ(window->bUrl->text(), "URL");
  EXPECT_EQ(window->bQuit->text(), "Quit");
}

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

  EXPECT_TRUE(labelPath().is_absolute()) << window->label->text().toStdString();
  ASSERT_TRUE(fs::exists(labelPath())) << window->label->text().toStdString();
  EXPECT_TRUE(fs::equivalent(labelPath(), bookFile()));
  const std::string record = read_file(bookFile());
  EXPECT_EQ(record.rfind("TY  - BOOK\n", 0), 0u) << record;
  EXPECT_NE(record.find("TI  - Window Test Book\n"), std::string::npos) << record;
  EXPECT_NE(record.find("SN  - 9787000000017"), std::string::npos) << record;
  EXPECT_TRUE(window->bUrl->isEnabled());
}

TEST_F(CaptureWindow, UrlTwiceAppendsTwoRecordsAndShowsSamePath) {
  enterUrl("/book");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());
  const QString first = window->label->text();
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());

  // The same path, and below it the warning that the file already held the record.
  const QStringList lines = window->label->text().split('\n');
  ASSERT_EQ(lines.size(), 2) << window->label->text().toStdString();
  EXPECT_EQ(lines[0], first);
  EXPECT_TRUE(lines[1].contains("appended again")) << lines[1].toStdString();
  const std::string records = read_file(bookFile());
  EXPECT_NE(records.find("TY  - BOOK"), records.rfind("TY  - BOOK")) << records;
}

TEST_F(CaptureWindow, UrlShowsCaptureWarningBelowPath) {
  enterUrl("/bare");
  press(window->bUrl);
  ASSERT_TRUE(captureEnds());

  const QStringList lines = window->label->text().split('\n');
  ASSERT_EQ(lines.size(), 2) << window->label->text().toStdString();
  EXPECT_TRUE(fs::equivalent(fs::path(lines[0].toStdU16String()), scratch.path() / "Bare Book.ris"));
  EXPECT_TRUE(lines[1].contains(QString::fromUtf8(quorvel::no_info_warning)))
      << lines[1].toStdString();
}

TEST_F(CaptureWindow, UrlWithEmptyFieldShowsFailureAndWindowStillWorks) {
  window->setCwd("previous result");
  ::testing::internal::CaptureStderr();
  press(window->bUrl);
  const bool ended = captureEnds();
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  const QString failure = window->label->text();
  EXPECT_TRUE(failure.startsWith("Capture failed: ")) << failure.toStdString();
  EXPECT_GT(failure.size(), QString("Capture failed: ").size()) << "the reason is missing";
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
  ASSERT_TRUE(eventually([this] { return slowRequests == 1; }));

  EXPECT_FALSE(window->bUrl->isEnabled());
  EXPECT_TRUE(window->label->text().contains(url)) << window->label->text().toStdString();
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
  EXPECT_FALSE(window->isCapturing());
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(CaptureWindow, QuitEndsEventLoop) {
  QTimer::singleShot(0, window->bQuit, [this] { press(window->bQuit); });
  QTimer failsafe;
  failsafe.setSingleShot(true);
  QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  failsafe.start(5000);
  EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the suite at build time, where there may be no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
