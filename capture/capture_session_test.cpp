/*
 * Drives a CaptureSession as a front end would, with a recording view, an in-memory settings store
 * and fake captures that need no network. A capture runs on a thread of its own and posts its news
 * to a queue; the session hears of it when the test drains that queue on the test's thread, so the
 * test decides when a capture has ended. Captures of "slow/" addresses block at a gate, which lets
 * a test queue, refuse or stop addresses while one surely runs. The usual order is therefore
 * submit, open the gate, run the posted calls until the session is idle, and then read the view,
 * the files and the store.
 */
#include "capture/capture_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/error.h"
#include "fetch/default_headers.h"
#include "tests/support/book_site.h"
#include "tests/support/gate.h"
#include "tests/support/messages_language.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::Gate;
using testing::read_file;
using testing::ScopedTempDir;

// The line feed goes in front of a line once there is text before it, so the result has none at
// its end: {"a", "b"} gives "a\nb". Empty lines at the start leave no trace: {"", "a"} gives "a".
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

/// A front end that keeps what the session told it: each report's name in order, the last of
/// each kind, and the status lines as a window's label would hold them.
class FakeView : public SessionView {
 public:
  void show_capture(const SessionCapture& capture) override {
    capture_news.push_back(capture);
    // The list's entry is told before the status report that follows it.
    if (!captures.contains(capture.id)) order.push_back(capture.id);
    // Must follow the lookup above: stored first, every number would seem known already and
    // `order` would stay empty.
    captures[capture.id] = capture;
  }
  void show_running(const SessionRunning& running) override {
    told("running", running.lines);
    last_running = running;
  }
  void show_result(const SessionResult& result) override {
    told("result", result.lines);
    last_result = result;
  }
  void show_failure(const SessionFailure& failure) override {
    told("failure", failure.lines);
    failures.push_back(failure);
  }
  void show_stopped(const SessionStopped& stopped) override {
    reports.push_back("stopped");
    last_stopped = stopped;
    // quit() reports with `quitting` set, and the status then keeps the text it had; stop()
    // reports without it and replaces the status. This is why the report does not go through
    // told().
    if (!stopped.quitting) status = joined(stopped.lines);
  }
  void show_undone(const SessionUndone& undone) override {
    told("undone", undone.lines);
    last_undone = undone;
  }
  void show_note(const SessionNote& note) override {
    told("note", {note.text});
    last_note = note;
  }
  // Folder and cookie reports leave `status` alone, so a note or an outcome shown before them can
  // still be read there.
  void show_folder(const SessionFolder& folder) override {
    reports.push_back("folder");
    last_folder = folder;
  }
  void show_cookie(const SessionCookie& cookie) override {
    reports.push_back("cookie");
    last_cookie = cookie;
  }

  std::vector<std::string> reports;
  std::string status;
  std::vector<SessionCapture> capture_news;     // every word about a capture, in order
  std::map<unsigned, SessionCapture> captures;  // the last word about each
  std::vector<unsigned> order;                  // the captures' numbers as first told
  /// The list's entries in order: "ADDRESS: OUTCOME".
  std::vector<std::string> list() const {
    // Both containers are filled in show_capture, so at() finds an entry for each number in
    // `order`; it also works on the const map, where operator[] would not compile.
    std::vector<std::string> entries;
    for (const unsigned id : order)
      entries.push_back(captures.at(id).address + ": " + captures.at(id).outcome);
    return entries;
  }
  std::optional<SessionRunning> last_running;
  std::optional<SessionResult> last_result;
  // Kept as a list, unlike the other reports, because a failure in a queue is soon overwritten by
  // the next capture's progress and a test must still find it afterwards.
  std::vector<SessionFailure> failures;
  std::optional<SessionStopped> last_stopped;
  std::optional<SessionUndone> last_undone;
  std::optional<SessionNote> last_note;
  std::optional<SessionFolder> last_folder;
  std::optional<SessionCookie> last_cookie;

 private:
  // For the reports that both count as news and replace the status text; `lines` becomes what a
  // label would show.
  void told(const char* what, const std::vector<std::string>& lines) {
    reports.emplace_back(what);
    status = joined(lines);
  }
};

/// The calls a capture's thread posts, run on the test's thread when the test says so, as an
/// event loop would run them.
class PostedCalls {
 public:
  // The function returned holds a pointer to this object, and capture threads call it, so this
  // object has to outlive the session and those threads. Posting just stores the call; nothing
  // runs until the test drains the queue.
  CaptureSession::Post post() {
    return [this](std::function<void()> call) {
      const std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
      posted_.notify_all();
    };
  }

  /// Runs posted calls until `condition` holds; false when it does not within five seconds,
  /// which only a failing test waits for.
  bool run_until(const std::function<bool()>& condition) {
    // One deadline for all the waiting together, not five seconds for each call. It matters only
    // while the queue is empty: calls already posted are still run after it has passed.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Tested before each call, so a condition that holds already runs nothing, and the calls left
    // over when it comes true stay queued for a later drain.
    while (!condition()) {
      std::function<void()> call;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, end, [this] { return !calls_.empty(); })) return false;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      // Run with the mutex released. The call may be the session's finish(), which waits for the
      // capture's thread and can start the next capture, and those threads post through the same
      // mutex.
      call();
    }
    return true;
  }

  /// Runs the calls posted so far.
  void run_posted() {
    // Goes on until the queue is empty, so calls posted by the calls it runs are included. It does
    // not wait: a thread that has not posted yet is missed.
    for (;;) {
      std::function<void()> call;
      {
        const std::lock_guard lock(mutex_);
        if (calls_.empty()) return;
        call = std::move(calls_.front());
        calls_.pop_front();
      }
      call();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

/// In a settings file's place.
class FakeStore : public SettingsStore {
 public:
  std::optional<std::string> text(std::string_view key) const override {
    const auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  // The value is stored even when `writable` is false; the failure shows in the return value
  // alone. A test of a choice that cannot be kept must look at the session's note, not at
  // `values`.
  bool set_text(std::string_view key, const std::string& value) override {
    values[std::string(key)] = value;
    return writable;
  }
  bool flag(std::string_view key, bool otherwise) const override {
    const auto found = values.find(std::string(key));
    // Any stored text but "true" reads as false; `otherwise` counts only when the key is absent.
    // Passing the opposite of the expected value therefore proves that something was stored.
    return found == values.end() ? otherwise : found->second == "true";
  }
  bool set_flag(std::string_view key, bool value) override {
    values[std::string(key)] = value ? "true" : "false";
    return writable;
  }
  // The session puts this text into its note about a setting that cannot be kept, and a test below
  // expects it there word for word.
  std::string place() const override { return "/config/window.conf"; }

  // Texts and flags share this map, a flag being held as "true" or "false".
  std::map<std::string, std::string> values;
  bool writable = true;  // false: as a settings file in a read-only folder
};

// With an empty path it gives the bare prefix, whose length the fake capture cuts off an address
// to get the path back.
std::string address(const std::string& path) { return "https://catalogue.test/" + path; }

/// A session over a fake view whose captures need no network: "book/TITLE" writes a record of
/// that title, "slow/TITLE" the same once the gate opens, "missing" meets a 404, "broken" a
/// fault of the program, "pathless" a result without a file.
class CaptureSessionTest : public ::testing::Test {
 protected:
  CaptureSessionTest() {
    settings.folder = dir.path();
    settings.pause = std::chrono::milliseconds(0);
    // The session takes its own copy of the settings, so this comes after they are filled in. A
    // test that changes `settings` later has to build a new session for the change to count.
    session = newSession(settings);
  }
  ~CaptureSessionTest() override {
    // First of all, since a stopped capture may still be blocked here. Left closed, it would keep
    // the loop below waiting its full five seconds and leave threads using members of this
    // fixture.
    gate.open();
    session.reset();
    // The session is gone by now, so what its captures posted finds the weak pointer expired and
    // does nothing.
    posted.run_posted();
    // Captures stopped in a parse end alone; they must be gone before the test's folder is.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (CaptureThread::still_running() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  // In `session = newSession(...)` the new session is made before the old one is destroyed. Both
  // share the view and the posted calls, but a call from the old one does nothing once that
  // session is gone.
  std::unique_ptr<CaptureSession> newSession(const CaptureSettings& given) {
    auto made = std::make_unique<CaptureSession>(view, posted.post(), given);
    // Refers to the fixture and not to the session, because each capture takes a copy of this
    // function to its thread and a stopped capture may outlive its session.
    made->capture = [this](const std::string& url, const CaptureSettings& how,
                           const CaptureHooks& hooks) -> CaptureResult {
      const std::string path = url.substr(address("").size());
      {
        // A stopped capture can still be running beside the one that follows it, so two threads
        // may append here. The path is noted before anything can fail, so captures that fail or
        // are stopped are listed too.
        const std::lock_guard lock(capturedMutex);
        captured.push_back(path);
      }
      if (path == "missing")
        throw PageStatusError(404, "the site has no page at this address (HTTP status 404)");
      if (path == "refused") throw PageStatusError(403, "the site refused the request");
      if (path == "broken") throw std::logic_error("a broken rule");
      // The empty result has an empty path, which makes std::filesystem::absolute throw in the
      // session's show_result: the capture succeeds and showing it fails.
      if (path == "pathless") return {};
      // This wait knows nothing of the capture's stop token. A stopped capture stays here until
      // the gate opens, as one would in a parse that cannot be interrupted.
      if (path.starts_with("slow/")) gate.wait();
      // The text after the first slash: "book/Second" gives "Second". Without a slash, npos + 1
      // wraps round to 0 and the whole path is the title.
      const std::string title = path.substr(path.find('/') + 1);
      // The settings and hooks passed on are those of this one capture, so its own folder, format
      // and stop token apply, not what the session has changed to since.
      return capture_saved_page({testing::book_page(title, "intro")}, how, hooks, url);
    };
    return made;
  }

  // Waits for the whole queue, not for one capture: finish() starts the next address within the
  // same posted call, and the condition is tested between calls, so a session with addresses left
  // never looks idle here. When nothing runs it returns true at once.
  bool ends() {
    return posted.run_until([this] { return !session->capturing(); });
  }
  std::vector<std::string> capturedPaths() {
    const std::lock_guard lock(capturedMutex);
    return captured;
  }

  ScopedTempDir dir;
  CaptureSettings settings;
  FakeView view;
  PostedCalls posted;
  Gate gate;
  std::mutex capturedMutex;
  std::vector<std::string> captured;  // the paths captured, in order
  // Declared last and so destroyed first, before the view and the posted calls it refers to.
  std::unique_ptr<CaptureSession> session;
};

using Answer = CaptureSession::Submission::Answer;

// The gate holds the first capture, so the later addresses surely arrive while it runs. One
// repeats an address that waits and one repeats the address that runs; neither may be captured
// again.
TEST_F(CaptureSessionTest, AddressesSubmittedDuringACaptureWaitTheirTurnEachOnce) {
  const struct {
    std::string path;
    Answer answer;
  } submitted[] = {
      {"slow/First", Answer::started},         {"book/Second", Answer::queued},
      {"book/Third", Answer::queued},          {"book/Second", Answer::already_waiting},
      {"slow/First", Answer::already_waiting},
  };
  // The blanks and the line feed are what a copied address may bring along. The addresses that
  // waiting() and the status give below are without them.
  for (const auto& s : submitted)
    EXPECT_EQ(session->submit("  " + address(s.path) + "\n").answer, s.answer) << s.path;
  EXPECT_TRUE(session->capturing());
  EXPECT_EQ(session->waiting(),
            (std::deque<std::string>{address("book/Second"), address("book/Third")}));
  // Progress, number waiting and notice, in that order. The session holds one notice at a time, so
  // the one about slow/First has replaced the one about book/Second.
  EXPECT_EQ(view.status,
            "Capturing " + address("slow/First") +
                "\n2 more addresses waiting\nAlready waiting: " + address("slow/First"));
  EXPECT_EQ(view.last_running->waiting, 2u);

  gate.open();
  ASSERT_TRUE(posted.run_until([this] { return session->records_written() == 3; })) << view.status;
  // Needs no further wait: the third record is counted and the running capture cleared within the
  // same posted call.
  EXPECT_FALSE(session->capturing());
  EXPECT_EQ(capturedPaths(), (std::vector<std::string>{"slow/First", "book/Second", "book/Third"}));
  EXPECT_EQ(view.last_result->file, dir.path() / "Third.ris");
  EXPECT_EQ(view.status.find("waiting"), std::string::npos) << view.status;
  EXPECT_TRUE(session->waiting().empty());
}

TEST_F(CaptureSessionTest, AnEarlierFailureInAQueueIsListedWithTheLastOutcome) {
  session->submit(address("slow/First"));
  session->submit(address("missing"));
  session->submit(address("book/Last"));
  // Refused while a capture runs, so it becomes a notice under the progress and not a failure. The
  // two addresses waiting stay as they are.
  const CaptureSession::Submission refused = session->submit("not an address");
  EXPECT_EQ(refused.answer, Answer::refused);
  EXPECT_EQ(refused.notice.rfind("Not queued: \"not an address\" is not a web address", 0), 0u)
      << refused.notice;
  EXPECT_EQ(view.last_running->notice, refused.notice);
  EXPECT_EQ(session->waiting().size(), 2u);

  gate.open();
  ASSERT_TRUE(ends());
  // First and Last; the page that was missing adds nothing to the count.
  EXPECT_EQ(session->records_written(), 2);
  // The failure was shown as it happened, with its kind, then overwritten by the next capture.
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0].failure.kind, FailureKind::page_status);
  EXPECT_EQ(view.failures[0].failure.http_status, 404);
  EXPECT_EQ(view.reports.back(), "result");
  // Earlier failures are listed once the queue is empty, and after the outcome's own lines, so
  // here they end the result.
  EXPECT_EQ(view.last_result->lines.back(),
            "Earlier capture failed: the site has no page at this address (HTTP status 404)");
}

TEST_F(CaptureSessionTest, AFaultOfTheProgramIsShownAsAnInternalErrorAndTheQueueGoesOn) {
  session->submit(address("broken"));
  ASSERT_TRUE(ends());
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0].failure.kind, FailureKind::internal);
  EXPECT_EQ(view.status, "Capture failed: internal error: a broken rule; please report it");

  // A result the session cannot show is a fault too; the capture waiting still runs.
  session->submit(address("slow/Pathless"));
  // Waits behind a slow capture and ahead of another address, so that something is still queued
  // when showing this result fails.
  session->submit(address("pathless"));
  session->submit(address("book/After"));
  gate.open();
  ASSERT_TRUE(posted.run_until([this] { return fs::exists(dir.path() / "After.ris"); }));
  // The file appears on the capture's thread before the session hears that the capture ended, so
  // its existence alone does not mean the view is up to date.
  ASSERT_TRUE(ends());
  ASSERT_EQ(view.failures.size(), 2u);
  // Finding the text at position 0 means that the line starts with it. What the library adds after
  // these words is left open.
  EXPECT_EQ(view.failures[1].lines[0].rfind(
                "Capture failed: internal error: filesystem error: cannot make absolute path", 0),
            0u)
      << view.failures[1].lines[0];
  EXPECT_EQ(view.last_result->file, dir.path() / "After.ris");
}

TEST_F(CaptureSessionTest, StopEndsTheCaptureAtOnceAndTheNextWaitingStarts) {
  session->submit(address("slow/Stopped"));
  // With no address waiting, stop() has nothing to drop or to start: it ends the capture and
  // leaves the session idle.
  session->stop();
  EXPECT_FALSE(session->capturing());
  EXPECT_EQ(view.status, "Capture stopped; nothing was written");
  EXPECT_EQ(view.reports.back(), "stopped");

  session->submit(address("slow/First"));
  session->submit(address("slow/Second"));
  session->submit(address("slow/Third"));
  // Stopped was capture 1 and First is 2. Stopping First starts Second as 3, and the session keeps
  // that 3 in started_by_stop_; another stop now, with Third waiting, would drop Third.
  session->stop();
  EXPECT_TRUE(session->capturing());
  EXPECT_EQ(session->waiting(), std::deque<std::string>{address("slow/Third")});
  EXPECT_EQ(view.status, "Capturing " + address("slow/Second") +
                             "\n1 more address waiting\nStopped " + address("slow/First") +
                             "; Esc again drops the addresses waiting");
  // Another address submitted meanwhile: the next stop stops the running capture again.
  session->submit(address("slow/Fourth"));
  // Submitting Fourth has set started_by_stop_ back to 0, which differs from the running capture's
  // 3. So this stops Second, starts Third as capture 4 and keeps the 4.
  session->stop();
  EXPECT_EQ(session->waiting(), std::deque<std::string>{address("slow/Fourth")});
  EXPECT_EQ(view.status, "Capturing " + address("slow/Third") +
                             "\n1 more address waiting\nStopped " + address("slow/Second") +
                             "; Esc again drops the addresses waiting");
  // Pressed again, the stop drops those waiting, and the running capture goes on.
  session->stop();
  EXPECT_TRUE(session->capturing());
  EXPECT_TRUE(session->waiting().empty());
  EXPECT_EQ(view.status, "Capturing " + address("slow/Third") + "\n1 waiting address dropped");
  // Nothing waits any more, so this stop ends Third itself.
  session->stop();
  EXPECT_FALSE(session->capturing());
  EXPECT_EQ(view.status, "Capture stopped; nothing was written");
  EXPECT_EQ(view.list(), (std::vector<std::string>{
                             address("slow/Stopped") + ": Stopped; nothing was written",
                             address("slow/First") + ": Stopped; nothing was written",
                             address("slow/Second") + ": Stopped; nothing was written",
                             address("slow/Third") + ": Stopped; nothing was written",
                             address("slow/Fourth") + ": Dropped from the queue",
                         }));

  // The stopped captures end alone, write nothing, and their late news is never shown.
  gate.open();
  // If a call from the stopped Third is among these, its number 4 still equals the latest one;
  // that no capture is running is then what makes the session ignore it.
  posted.run_posted();
  EXPECT_EQ(view.status, "Capture stopped; nothing was written");
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Stop with nothing running does nothing.
  const std::size_t reports = view.reports.size();
  const std::size_t news = view.capture_news.size();
  session->stop();
  EXPECT_EQ(view.reports.size(), reports);
  EXPECT_EQ(view.capture_news.size(), news);
}

// Follows the entries of the view's list, one for each address taken. An address already waiting
// and a refused one get no number, so five submissions make three entries.
TEST_F(CaptureSessionTest, EachCaptureIsToldWithItsAddressAsItIsQueuedStartsAndEnds) {
  using State = SessionCapture::State;
  session->submit(address("slow/First"));
  session->submit(address("missing"));
  session->submit(address("book/Last"));
  session->submit(address("missing"));  // already waiting: not a capture of its own
  session->submit("not an address");    // refused: no capture
  ASSERT_EQ(view.order.size(), 3u);
  EXPECT_EQ(view.list(), (std::vector<std::string>{address("slow/First") + ": Running",
                                                   address("missing") + ": Waiting",
                                                   address("book/Last") + ": Waiting"}));
  gate.open();
  ASSERT_TRUE(ends());
  EXPECT_EQ(view.list(), (std::vector<std::string>{
                             address("slow/First") + ": Written",
                             address("missing") +
                                 ": Failed: the site has no page at this address (HTTP status 404)",
                             address("book/Last") + ": Written"}));
  const SessionCapture& first = view.captures.at(view.order[0]);
  EXPECT_EQ(first.title, "First");
  EXPECT_EQ(first.file, dir.path() / "First.ris");
  const SessionCapture& missing = view.captures.at(view.order[1]);
  EXPECT_EQ(missing.state, State::failed);
  EXPECT_EQ(missing.reason, "the site has no page at this address (HTTP status 404)");
  EXPECT_TRUE(missing.file.empty());

  // Each word comes before the report it goes with, and every capture has a number of its own.
  const std::vector<State> told = [this] {
    std::vector<State> states;
    for (const SessionCapture& news : view.capture_news) states.push_back(news.state);
    return states;
  }();
  // First runs at once while the two others wait. Then First is written, missing runs and fails,
  // and Last runs and is written: a capture's end is told before the next one's start.
  EXPECT_EQ(told,
            (std::vector<State>{State::running, State::waiting, State::waiting, State::written,
                                State::running, State::failed, State::running, State::written}));
  EXPECT_EQ(view.reports.back(), "result");
  session->submit(address("book/First"));
  ASSERT_TRUE(ends());
  // A later submission gets a number and an entry of its own, although its title is the same as
  // the first one's.
  EXPECT_EQ(view.order.size(), 4u);
  EXPECT_EQ(view.captures.at(view.order[3]).address, address("book/First"));
}

TEST_F(CaptureSessionTest, QuitStopsTheCaptureAndSaysSoOnlyWhenOneRan) {
  // With nothing running, quit() tells the view nothing at all.
  session->quit();
  EXPECT_TRUE(view.reports.empty());
  session->submit(address("slow/Quit"));
  session->submit(address("book/Waiting"));
  session->quit();
  EXPECT_FALSE(session->capturing());
  // quit() empties the queue before it stops the capture, so book/Waiting never starts. The view
  // hears nothing of its being dropped, unlike when stop() drops it.
  EXPECT_TRUE(session->waiting().empty());
  ASSERT_TRUE(view.last_stopped);
  EXPECT_TRUE(view.last_stopped->quitting);
  EXPECT_EQ(view.last_stopped->lines,
            std::vector<std::string>{"Capture stopped; nothing was written"});
}

TEST_F(CaptureSessionTest, ProgressIsShownFromTheCapturesThreadAsItComes) {
  // Reports once and then sleeps on its stop token, so the capture is surely still running when
  // the progress is checked, and stop() ends it without the hour passing.
  session->capture = [](const std::string&, const CaptureSettings&, const CaptureHooks& hooks) {
    hooks.progress("no connection, trying again (1 of 10)");
    interruptible_sleep(std::chrono::hours(1), hooks.wait.stop);
    return CaptureResult{};
  };
  session->submit(address("book/Retried"));
  // The words are handed over on the capture's thread and reach the view when the posted call is
  // run here. The session has made their first letter a capital by then.
  ASSERT_TRUE(posted.run_until([this] {
    return view.status == "No connection, trying again (1 of 10)";
  })) << view.status;
  session->stop();
  EXPECT_EQ(view.status, "Capture stopped; nothing was written");
}

TEST_F(CaptureSessionTest, WhatIsNoAddressIsRefusedAtOnceWithoutACapture) {
  // `says` is a piece of the message, looked for anywhere in it. Blanks alone are trimmed away and
  // count as an empty field. In the last row the escape character has to come back spelled out as
  // \x1b, so that no control character reaches the view.
  const struct {
    std::string given;
    const char* says;
  } cases[] = {
      {"", "the address field is empty: copy a book page's address in the browser and press Clip"},
      {" \n\t ", "the address field is empty"},
      {"not an address", "is not a web address"},
      {"ftp://127.0.0.1/book", "is not a web address"},
      {"http://", "is not a web address"},
      {"978-7-5366-9293-1", "is not a valid ISBN: its check digit"},
      {"http://127.0.0.1/a\x1b[8mb", "http://127.0.0.1/a\\x1b[8mb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session->submit(c.given).answer, Answer::refused) << c.given;
    EXPECT_FALSE(session->capturing()) << c.given;
    ASSERT_FALSE(view.failures.empty()) << c.given;
    EXPECT_EQ(view.failures.back().failure.kind, FailureKind::address) << c.given;
    // Refused while nothing runs, an address is shown as a failure of one line, with no earlier
    // failures listed under it.
    ASSERT_EQ(view.failures.back().lines.size(), 1u) << c.given;
    EXPECT_EQ(view.status.rfind("Capture failed: ", 0), 0u) << view.status;
    EXPECT_NE(view.status.find(c.says), std::string::npos) << view.status;
  }
  EXPECT_TRUE(capturedPaths().empty());
}

TEST_F(CaptureSessionTest, TheSiteRefusingAReaderIsAFailureASavedCookieMayCure) {
  session->submit(address("refused"));
  ASSERT_TRUE(ends());
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_TRUE(cookie_may_cure(view.failures[0].failure));
  // Of the page statuses tried, 401, 403 and 429 count as curable by a cookie, 404 and 503 do not.
  // A failure of the cookie kind counts although its status is 0.
  const struct {
    CaptureFailure failure;
    bool cured;
  } cases[] = {
      {{FailureKind::page_status, 401, ""}, true},  {{FailureKind::page_status, 403, ""}, true},
      {{FailureKind::page_status, 429, ""}, true},  {{FailureKind::page_status, 404, ""}, false},
      {{FailureKind::page_status, 503, ""}, false}, {{FailureKind::fetch, 0, ""}, false},
      {{FailureKind::cookie, 0, ""}, true},         {{FailureKind::other, 0, ""}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cookie_may_cure(c.failure), c.cured) << c.failure.http_status;
}

TEST_F(CaptureSessionTest, EachResultShowsItsPathTitleAuthorsYearIsbnAndTheCount) {
  // Two authors are named and the rest counted: of four, "Ann, Bob and 2 more". The year is the
  // first four characters of the date, so "2008-1" gives 2008. A fact that is missing takes its
  // separator with it, and when all three are missing a sentence stands in their place.
  const struct {
    std::vector<std::string> authors;
    const char* date;
    const char* isbn;
    const char* title;
    const char* shownTitle;
    const char* facts;
  } cases[] = {
      {{"Ann", "Bob", "Cy"},
       "2008-1",
       "9787536692930",
       "Three",
       "Three",
       "Ann, Bob and 1 more · 2008 · ISBN 9787536692930"},
      {{"Ann", "Bob", "Cy", "Di"}, "", "", "Four", "Four", "Ann, Bob and 2 more"},
      {{"Ann", "Bob"}, "2021", "", "Two", "Two", "Ann, Bob · 2021"},
      {{"Ann"}, "", "7536692935", "One", "One", "Ann · ISBN 7536692935"},
      {{}, "", "", "None", "None", "no author, year or ISBN on the page"},
      {{"Ann"}, "", "", "A&B <b>", "A&B <b>", "Ann"},
      {{"A\nnn"}, "", "", "x\x1b[8m", "x\\x1b[8m", "A\\nnn"},
      {{}, "", "", "", "(no title)", "no author, year or ISBN on the page"},
  };
  int written = 0;
  for (const auto& c : cases) {
    // Holds the row by reference and runs on another thread, so ends() has to succeed before the
    // loop moves on to the next row.
    session->capture = [&c, this](const std::string&, const CaptureSettings&, const CaptureHooks&) {
      CaptureResult result;
      // No file is written there. The session works out the path to show from this value without
      // opening the file, so the summary can be tested alone.
      result.path = dir.path() / "book.ris";
      result.record.title = c.title;
      result.record.authors = c.authors;
      result.record.date = c.date;
      result.record.isbn = c.isbn;
      result.warnings = {"the file held the record already"};
      return result;
    };
    session->submit(address("book/any"));
    ASSERT_TRUE(ends()) << c.title;
    ++written;
    // The lines in the order shown: path, title, facts, count, then warnings. The first round
    // expects the singular "1 record".
    const std::vector<std::string> expected{
        (dir.path() / "book.ris").string(), c.shownTitle, c.facts,
        std::to_string(written) + (written == 1 ? " record" : " records") +
            " written by this window",
        "Warning: the file held the record already"};
    EXPECT_EQ(view.last_result->lines, expected) << c.title;
    EXPECT_EQ(view.last_result->written, written);
  }
}

TEST_F(CaptureSessionTest, UndoRemovesTheLastRecordOnlyWhileTheFileEndsWithIt) {
  const fs::path file = dir.path() / "Undone.ris";
  const struct {
    const char* what;
    std::string existing;  // the file's text before the captures; empty: no file
    int captures;
    bool addNote;  // after the last capture
    bool undone;
    const char* says;
  } cases[] = {
      {"the only record", "", 1, false, true, "Removed the record of “Undone” from\n"},
      {"the second of two", "", 2, false, true, "Removed the record of “Undone” from\n"},
      {"a record after a note without a line feed", "my earlier note", 1, false, true,
       "Removed the record of “Undone” from\n"},
      {"a note written after it", "", 1, true, false, "Cannot undo the last capture: "},
  };
  for (const auto& c : cases) {
    // Every row uses the same file, so what the row before left has to go first.
    fs::remove(file);
    if (!c.existing.empty()) testing::write_file(file, c.existing);
    std::string before;
    for (int i = 0; i < c.captures; ++i) {
      // Read afresh before each capture, so that it ends as the text from just before the last
      // one, which undo must bring back exactly. It is empty when that capture created the file,
      // and then undo has to remove the file.
      before = fs::exists(file) ? read_file(file) : std::string();
      session->submit(address("book/Undone"));
      ASSERT_TRUE(ends()) << c.what;
    }
    if (c.addNote) testing::write_file(file, read_file(file) + "my own note\n");
    const std::string last = read_file(file);
    // The session lives through all the rows, so its count runs on: 1 then 0, 2 then 1, 2 then 1,
    // and 2 kept in the row where undo is refused. The checks below therefore compare with this
    // number.
    const int written = session->records_written();

    session->undo();
    EXPECT_EQ(view.status.rfind(c.says, 0), 0u) << c.what << ": " << view.status;
    if (c.undone) {
      EXPECT_EQ(view.reports.back(), "undone") << c.what;
      EXPECT_EQ(session->records_written(), written - 1) << c.what;
      EXPECT_EQ(view.status, "Removed the record of “Undone” from\n" + file.string() + "\n" +
                                 std::to_string(written - 1) +
                                 (written - 1 == 1 ? " record" : " records") +
                                 " written by this window");
      EXPECT_EQ(fs::exists(file), !before.empty()) << c.what;
      EXPECT_EQ(view.last_undone->file_remains, !before.empty()) << c.what;
      EXPECT_EQ(session->last_file().has_value(), !before.empty()) << c.what;
      if (!before.empty()) {
        EXPECT_EQ(read_file(file), before) << c.what;
      }
      // Only the last capture can be taken back.
      session->undo();
      // The first undo used up the one record the session remembers. A second finds nothing even
      // where the file still holds an earlier record.
      EXPECT_EQ(view.last_note->kind, SessionNote::Kind::nothing_to_undo) << c.what;
      EXPECT_EQ(view.status.rfind("Nothing to undo", 0), 0u) << c.what;
    } else {
      EXPECT_EQ(view.last_note->kind, SessionNote::Kind::cannot_undo) << c.what;
      EXPECT_NE(view.status.find("no longer ends with the record"), std::string::npos)
          << view.status;
      // A refused undo changes neither the count nor the file.
      EXPECT_EQ(session->records_written(), written) << c.what;
      EXPECT_EQ(read_file(file), last) << c.what;
    }
  }
}

TEST_F(CaptureSessionTest,
       FolderAndCoreFieldsAreRememberedAndTheCommandLineOverridesThemForOneRun) {
  const ScopedTempDir remembered;
  const ScopedTempDir given;
  const struct {
    const char* what;
    fs::path givenFolder;  // -o
    bool coreFieldsGiven;
    std::optional<bool> rememberedCoreFields;  // none: never chosen
    bool oldMoreFields;                        // what older versions remembered
    fs::path folder;
    bool coreFields;
  } cases[] = {
      {"nothing given", "", false, std::nullopt, false, remembered.path(), false},
      {"-o given", given.path(), false, std::nullopt, false, given.path(), false},
      {"--core-fields given", "", true, false, false, remembered.path(), true},
      {"core fields remembered", "", false, true, false, remembered.path(), true},
      // "More fields" off was the old default, not a wish for fewer lines; on, it asked for
      // what every record now holds.
      {"old more fields off", "", false, std::nullopt, false, remembered.path(), false},
      {"old more fields on", "", false, std::nullopt, true, remembered.path(), false},
  };
  for (const auto& c : cases) {
    // A new store for each row, so that no choice is carried over from the row before.
    FakeStore store;
    store.set_text("folder", remembered.path().string());
    store.set_flag("moreFields", c.oldMoreFields);
    if (c.rememberedCoreFields) store.set_flag("coreFieldsOnly", *c.rememberedCoreFields);
    CaptureSettings started = settings;
    started.folder = c.givenFolder;
    started.core_fields = c.coreFieldsGiven;
    session = newSession(started);
    // The flags say which settings came from the command line. A folder given stays as it is;
    // otherwise the stored one replaces it. Core fields are on when they were given or when the
    // store says so.
    session->use_settings(&store, !c.givenFolder.empty(), c.coreFieldsGiven);
    EXPECT_EQ(view.last_folder->core_fields, c.coreFields) << c.what;
    EXPECT_EQ(view.last_folder->shown, c.folder.string()) << c.what;
    session->submit(address("book/Remembered"));
    ASSERT_TRUE(ends()) << c.what;
    const fs::path file = c.folder / "Remembered.ris";
    ASSERT_TRUE(fs::exists(file)) << c.what << ": " << view.status;
    // The whole record has this line and the core fields leave it out, so its absence shows which
    // of the two was written.
    EXPECT_EQ(read_file(file).find("DP  - Quorvel") == std::string::npos, c.coreFields) << c.what;
    // Most rows write to the same folder, so the next one must not find this record there.
    fs::remove(file);
    // What the command line gave is for its run only.
    EXPECT_EQ(store.text("folder"), remembered.path().string()) << c.what;
    EXPECT_EQ(store.flag("coreFieldsOnly", false), c.rememberedCoreFields.value_or(false))
        << c.what;
  }
}

TEST_F(CaptureSessionTest, AFolderChosenAndCoreFieldsTickedAreRememberedAndUsed) {
  const ScopedTempDir chosen;
  FakeStore store;
  session->use_settings(&store, false, false);
  session->set_folder(chosen.path());
  session->set_core_fields(true);
  EXPECT_EQ(store.text("folder"), chosen.path().string());
  EXPECT_TRUE(store.flag("coreFieldsOnly", false));
  EXPECT_EQ(view.last_folder->shown, chosen.path().string());
  // The caller supplies the folder's text, so a front end can show a shortened path; the session's
  // own `shown` is not used for it.
  EXPECT_EQ(folder_line(*view.last_folder, "~/chosen"), "Folder: ~/chosen");

  session->submit(address("book/Chosen"));
  ASSERT_TRUE(ends());
  EXPECT_EQ(read_file(chosen.path() / "Chosen.ris").find("DP  - Quorvel"), std::string::npos);

  session->set_core_fields(false);
  // Asking with true as the fallback tells a stored "false" from a key that is absent.
  EXPECT_FALSE(store.flag("coreFieldsOnly", true));
  session->submit(address("book/Chosen"));
  ASSERT_TRUE(ends());
  // The first capture left no such line in this file, as checked above, so finding it now means
  // that the second one wrote the whole record.
  EXPECT_NE(read_file(chosen.path() / "Chosen.ris").find("DP  - Quorvel"), std::string::npos);
}

// The format chosen is remembered and goes to every capture after it; undo takes the last record
// out of a file of each form; the series' file takes the form's extension. A format the command
// line gave is for its run only.
TEST_F(CaptureSessionTest, TheFormatChosenIsRememberedAndEachFormsRecordCanBeUndone) {
  FakeStore store;
  session->use_settings(&store, false, false);
  EXPECT_EQ(view.last_folder->format, OutputFormat::ris);
  for (const auto& [format, file] : {std::pair{OutputFormat::bibtex, "Formed.bib"},
                                     std::pair{OutputFormat::csl_json, "Formed.json"},
                                     std::pair{OutputFormat::ris, "Formed.ris"}}) {
    session->set_format(format);
    EXPECT_EQ(store.text("format"), std::string(output_format_name(format)));
    EXPECT_EQ(view.last_folder->format, format);
    session->submit(address("book/Formed"));
    ASSERT_TRUE(ends());
    session->submit(address("book/Formed"));
    ASSERT_TRUE(ends());
    // The text after two captures of the same page. Undoing a third must bring back exactly this,
    // although the record before the one removed comes from the same page.
    const std::string once = read_file(dir.path() / file);
    session->submit(address("book/Formed"));
    ASSERT_TRUE(ends());
    session->undo();
    EXPECT_EQ(view.reports.back(), "undone") << file << view.status;
    EXPECT_EQ(read_file(dir.path() / file), once) << file;
  }

  (void)store.set_text("format", "csl-json");
  settings.series = "科幻";
  session = newSession(settings);
  session->use_settings(&store, false, false);
  // The settings passed in still have the default format; this one came from the store, and the
  // series file's extension below follows it.
  EXPECT_EQ(session->settings().format, OutputFormat::csl_json);
  EXPECT_EQ(session->folder().series_file, "科幻.json");
  CaptureSettings given = settings;
  given.format = OutputFormat::bibtex;
  session = newSession(given);
  // The last argument marks the format as given on the command line, so the stored "csl-json" is
  // neither used nor overwritten.
  session->use_settings(&store, false, false, true);
  EXPECT_EQ(session->settings().format, OutputFormat::bibtex);
  EXPECT_EQ(store.text("format"), "csl-json");
  (void)store.set_text("format", "xml");
  // "xml" names no format, so the session keeps the one its settings came with.
  session = newSession(settings);
  session->use_settings(&store, false, false);
  EXPECT_EQ(session->settings().format, OutputFormat::ris);
}

TEST_F(CaptureSessionTest, TheFolderLineNamesTheFolderAndTheSeriesFile) {
  const struct {
    SessionFolder folder;
    const char* shown;
    const char* line;
  } cases[] = {
      {{"", "/work", std::nullopt, false}, "/work", "Folder: /work"},
      {{"/r", "/r", "科幻.ris", false}, "/r", "Folder: /r, every record into 科幻.ris"},
      {{"/r", "/r\x1b", std::nullopt, false}, "/r\x1b", "Folder: /r\\x1b"},
  };
  for (const auto& c : cases) EXPECT_EQ(folder_line(c.folder, c.shown), c.line);
  // With no folder set, records go to the current directory, and that is what is shown.
  settings.folder.clear();
  session = newSession(settings);
  EXPECT_EQ(session->folder().shown, fs::current_path().string());
  // Joining an empty name adds a slash at the end, which the folder shown must not have.
  settings.folder = dir.path() / "";
  settings.series = "科幻";
  session = newSession(settings);
  EXPECT_EQ(session->folder().shown, dir.path().string());
  EXPECT_EQ(session->folder().series_file, "科幻.ris");
}

TEST_F(CaptureSessionTest, ACookieSavedIsUsedAtOnceAndOneThatCannotBeUsedOrSavedIsSaid) {
  const fs::path file = dir.path() / "config" / "cookie";
  // Neither the file nor its folder exists yet. That counts as having no cookie, not as a cookie
  // that cannot be used, so captures would still run.
  session->use_cookie_file(file);
  EXPECT_EQ(view.last_cookie->state, SessionCookie::State::visitor);
  EXPECT_EQ(cookie_line(*view.last_cookie, "~/cookie"),
            "No cookie: pages are fetched as a visitor");
  EXPECT_EQ(session->cookie_file_to_save(), file);

  std::vector<std::pair<fs::path, std::string>> saved;
  // Has to write the file as well as note the call: after saving, the session reads the file again
  // and takes the cookie from there.
  session->save_cookie_file = [&](const fs::path& where, const std::string& cookie) {
    saved.emplace_back(where, cookie);
    testing::write_file(where, cookie + "\n");
  };
  session->save_cookie("");
  EXPECT_TRUE(saved.empty()) << "an empty cookie was saved";
  fs::create_directories(file.parent_path());
  session->save_cookie("sid=secret");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].first, file);
  EXPECT_EQ(view.last_cookie->state, SessionCookie::State::in_use);
  EXPECT_EQ(cookie_line(*view.last_cookie, "~/cookie"), "Cookie: ~/cookie");
  EXPECT_TRUE(holds_cookie(session->settings().headers));

  session->save_cookie_file = [](const fs::path&, const std::string&) {
    throw Error("cannot write the file");
  };
  session->save_cookie("sid=other");
  EXPECT_EQ(view.last_note->kind, SessionNote::Kind::cookie_not_saved);
  EXPECT_EQ(view.status, "The cookie was not saved: cannot write the file");

  // Several lines that are not request headers cannot be used. The headers are then rebuilt
  // without a cookie, so the one used until now is no longer sent.
  testing::write_file(file, "sid=a\nsid=b\n");
  session->use_cookie_file(file);
  EXPECT_EQ(view.last_cookie->state, SessionCookie::State::unusable);
  EXPECT_FALSE(holds_cookie(session->settings().headers));
  EXPECT_EQ(cookie_line(*view.last_cookie, "~/cookie"), "No cookie: " + view.last_cookie->problem);
  EXPECT_NE(view.last_cookie->problem.find("several lines"), std::string::npos);
  // The cookie is the user's login: no line ever shows it.
  for (const std::string& report : {view.status, view.last_cookie->problem})
    EXPECT_EQ(report.find("secret"), std::string::npos);
  // A cookie in use without a file to name, so the line says just that it is in use.
  const SessionCookie given{SessionCookie::State::in_use, {}, {}};
  EXPECT_EQ(cookie_line(given, ""), "Cookie: in use");
}

// What is pasted is judged as the file will be read: the cookie is taken out of a browser's
// request headers, and anything else is refused with the cookie saved before kept.
TEST_F(CaptureSessionTest, OnlyTheCookieOfWhatIsPastedIsSavedAndTextGivingNoneIsRefused) {
  const fs::path file = dir.path() / "cookie";
  session->use_cookie_file(file);
  std::vector<std::string> saved;
  session->save_cookie_file = [&](const fs::path& where, const std::string& cookie) {
    saved.push_back(cookie);
    testing::write_file(where, cookie + "\n");
  };
  const std::string headers =
      "GET /subject/1/ HTTP/2\nHost: catalogue.test\nUser-Agent: Mozilla/5.0\n"
      "Cookie: sid=made-up; ck=1\nAccept: text/html";
  // The rows accepted come first, and the last of them leaves "sid=line" in the file; the refused
  // rows below check that it is still there, so their order matters. The long cookie has 20004
  // characters, above the 16384 of 16 KiB.
  const struct {
    const char* what;
    std::string pasted;
    std::optional<std::string> saved;  // else the note's reason
    std::string refusal;
  } cases[] = {
      {"request headers", headers, "sid=made-up; ck=1", ""},
      {"HTTP/2 request headers", ":authority: catalogue.test\r\ncookie: sid=h2\r\n", "sid=h2", ""},
      {"a header line", "Cookie: sid=line", "sid=line", ""},
      {"two lines of cookies", "sid=secret\nck=secret", std::nullopt, "it holds several lines"},
      {"headers without a cookie", "GET / HTTP/2\nHost: catalogue.test", std::nullopt,
       "without a Cookie line"},
      {"an empty Cookie line", "Host: h\nCookie: ", std::nullopt, "it holds no cookie value"},
      {"a cookie of 20 KB", "sid=" + std::string(20000, 's'), std::nullopt, "longer than 16 KiB"},
  };
  for (const auto& c : cases) {
    saved.clear();
    session->save_cookie(c.pasted);
    if (c.saved) {
      ASSERT_EQ(saved.size(), 1u) << c.what << ": " << view.status;
      EXPECT_TRUE(saved[0] == *c.saved) << c.what;
      EXPECT_EQ(view.last_cookie->state, SessionCookie::State::in_use) << c.what;
      continue;
    }
    EXPECT_TRUE(saved.empty()) << c.what;
    EXPECT_EQ(view.reports.back(), "note") << c.what;
    EXPECT_EQ(view.status.rfind("The cookie was not saved: ", 0), 0u) << view.status;
    // The reason is looked for anywhere in the note, which comes from the parser's message or from
    // the session's own words when no value was found.
    EXPECT_NE(view.status.find(c.refusal), std::string::npos) << view.status;
    EXPECT_EQ(view.status.find("secret"), std::string::npos) << c.what;
    // The cookie saved before stays, and in use.
    EXPECT_EQ(read_file(file), "sid=line\n") << c.what;
    EXPECT_TRUE(holds_cookie(session->settings().headers)) << c.what;
  }
}

// The command line refuses to run with such a cookie; the window must not fetch as a visitor
// instead without a word.
TEST_F(CaptureSessionTest, NoCaptureRunsWhileTheCookieFileCannotBeUsedUntilItIsMended) {
  const fs::path file = dir.path() / "cookie";
  testing::write_file(file, "sid=secret\nck=secret\n");
  session->use_cookie_file(file);
  ASSERT_EQ(view.last_cookie->state, SessionCookie::State::unusable);
  const std::string problem = view.last_cookie->problem;
  EXPECT_EQ(problem, "cannot use the cookie file " + file.string() +
                         ": it holds several lines that are not a browser's request headers; "
                         "copy the value of the Cookie request header alone");

  // The session reads the file again before it refuses, and finds it still unusable.
  EXPECT_EQ(session->submit(address("book/Refused")).answer, Answer::refused);
  EXPECT_FALSE(session->capturing());
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0].failure.kind, FailureKind::cookie);
  EXPECT_TRUE(cookie_may_cure(view.failures[0].failure));
  EXPECT_EQ(view.status,
            "Capture failed: " + problem + "; no page is fetched until a fresh cookie is saved");
  EXPECT_TRUE(capturedPaths().empty());

  // Nobody tells the session of this change. Because it still remembers a problem, the next
  // submit() reads the file again and the capture can run.
  testing::write_file(file, "Host: catalogue.test\nCookie: sid=mended\n");
  session->submit(address("book/Mended"));
  ASSERT_TRUE(ends());
  EXPECT_EQ(capturedPaths(), std::vector<std::string>{"book/Mended"});
  EXPECT_EQ(view.last_cookie->state, SessionCookie::State::in_use);
  EXPECT_TRUE(view.last_result) << view.status;
}

TEST_F(CaptureSessionTest, AChoiceThatCannotBeKeptIsSaid) {
  FakeStore store;
  session->use_settings(&store, false, false);
  const ScopedTempDir chosen;
  const std::string not_kept =
      "The choice holds until the window closes but cannot be kept: /config/window.conf cannot "
      "be written";
  const struct {
    const char* what;
    std::function<void()> choose;
  } cases[] = {
      {"folder", [&] { session->set_folder(chosen.path()); }},
      {"core fields", [&] { session->set_core_fields(true); }},
      {"format", [&] { session->set_format(OutputFormat::bibtex); }},
  };
  // Each choice is made twice, first with a store that can be written and then with one that
  // cannot, so that the note can come from the failed write alone.
  for (const auto& c : cases) {
    store.writable = true;
    view.reports.clear();
    c.choose();
    EXPECT_TRUE(std::find(view.reports.begin(), view.reports.end(), "note") == view.reports.end())
        << c.what;
    store.writable = false;
    c.choose();
    // The note comes last, after the folder report that choosing a folder or a format also sends.
    EXPECT_EQ(view.reports.back(), "note") << c.what;
    EXPECT_EQ(view.last_note->kind, SessionNote::Kind::setting_not_kept) << c.what;
    EXPECT_EQ(view.status, not_kept) << c.what;
  }
  // Not kept, but used all the same.
  EXPECT_EQ(session->settings().folder, chosen.path());
  EXPECT_TRUE(session->settings().core_fields);
  EXPECT_EQ(session->settings().format, OutputFormat::bibtex);
}

TEST_F(CaptureSessionTest, SpeaksTheMessagesLanguage) {
  // Set before anything is submitted, since the session words its messages as they are shown.
  const testing::ScopedMessagesLanguage chinese("zh_CN");
  session->submit("");
  EXPECT_EQ(view.status, "抓取失败：地址栏是空的：请在浏览器中复制图书页面的地址，然后按“粘贴”");
  session->capture = [this](const std::string&, const CaptureSettings&, const CaptureHooks&) {
    CaptureResult result;
    result.path = dir.path() / u8"书名.ris";
    result.record.title = "书名";
    result.record.authors = {"甲", "乙", "丙"};
    result.record.date = "2021-5";
    result.warnings = {"a core warning"};
    return result;
  };
  session->submit(address("book/any"));
  ASSERT_TRUE(ends());
  // The separator between authors and the count of the others are translated, and so is the word
  // before the warning; the warning's own text passes through unchanged. Two of three authors are
  // named, and "2021-5" gives 2021.
  const std::vector<std::string> expected{(dir.path() / u8"书名.ris").string(), "书名",
                                          "甲、乙 及另外 1 人 · 2021", "本窗口已写入 1 条记录",
                                          "警告：a core warning"};
  EXPECT_EQ(view.last_result->lines, expected);
  EXPECT_EQ(folder_line(session->folder(), "/r"), "文件夹：/r");
  const struct {
    SessionCapture::State state;
    const char* says;
  } states[] = {
      {SessionCapture::State::waiting, "等待中"},
      {SessionCapture::State::failed, "失败：why"},
  };
  for (const auto& c : states) {
    SessionCapture capture;
    capture.state = c.state;
    capture.reason = "why";
    EXPECT_EQ(capture_outcome_line(capture), c.says);
  }
  // The replaced capture named a file that it never wrote, so the session has a record to take
  // back but cannot remove it, and says so in the same language.
  session->undo();
  EXPECT_EQ(view.status.rfind("无法撤销上次抓取：", 0), 0u) << view.status;
}

}  // namespace
}  // namespace quorvel
