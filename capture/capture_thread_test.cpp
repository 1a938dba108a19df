/*
 * Runs real capturing threads and steers them from the test's thread, so that each stop lands at a
 * known point of the capture. The capture opens one latch to say where it is and, in the parse
 * case, blocks on a second until the test lets it go. Each case then calls stop() or finish() and
 * checks the outcome, while captures left behind are followed through the count of still running
 * ones. That count is shared by the whole program, so it is compared with its value at the start
 * of the test.
 */
#include "capture/capture_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "base/error.h"
#include "fetch/page_fetch.h"

namespace quorvel {
namespace {

/// A point that one thread reaches and another waits for, or lets go.
class Latch {
 public:
  void open() {
    // A promise takes its value once and throws on a second set_value; call_once makes a repeated
    // open() harmless.
    std::call_once(opened_, [this] { promise_.set_value(); });
  }
  void wait() const { future_.wait(); }
  bool isOpen() const {
    return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

 private:
  std::promise<void> promise_;
  // Must stay below promise_: members are initialised in declaration order, and this one takes its
  // future from that promise.
  std::shared_future<void> future_ = promise_.get_future().share();
  std::once_flag opened_;
};

/// Polls until `condition` holds; the bound only matters when a test fails.
template <typename Condition>
bool eventually(Condition condition) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

CaptureResult record(const char* title) {
  CaptureResult result;
  result.title = title;
  result.path = std::string(title) + ".ris";
  return result;
}

// A parse ignores the stop token; here it lasts until the test lets it go.
TEST(CaptureThread, StopDuringAParseReturnsAtOnceAndTheCaptureEndsAloneWithoutWriting) {
  Latch parsing, parsed;
  std::atomic<bool> wrote{false}, cancelled{false}, told{false};
  const int runningBefore = CaptureThread::still_running();
  {
    CaptureThread thread(
        [&](const CaptureHooks& hooks) {
          parsing.open();
          parsed.wait();
          try {
            // stop() has set `silenced` by now, so this throws Cancelled instead of marking the
            // record as being written. The exception is thrown on so that the thread ends as
            // stopped.
            hooks.before_write();
          } catch (const Cancelled&) {
            cancelled = true;
            throw;
          }
          wrote = true;
          return record("never");
        },
        {}, [&](const std::string&) { told = true; }, [&] { told = true; });
    parsing.wait();
    const CaptureThread::Outcome outcome = thread.stop();
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.result);
    // Exact, without polling: the capture is still held by `parsed`, so it cannot have lowered the
    // count yet.
    EXPECT_EQ(CaptureThread::still_running(), runningBefore + 1);
  }
  // Let go only after the CaptureThread is destroyed, so the capture ends on the state it shares,
  // with its owner gone.
  parsed.open();
  // The thread lowers the count as its last step after the capture has returned or thrown. Waiting
  // for it makes the flags below final and keeps the latches alive while the capture uses them.
  ASSERT_TRUE(eventually([&] { return CaptureThread::still_running() == runningBefore; }));
  EXPECT_TRUE(cancelled);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(told) << "a stopped capture was heard of";
}

TEST(CaptureThread, StopWhileTheRecordIsWrittenWaitsForTheWholeRecord) {
  Latch writing;
  std::atomic<bool> whole{false};
  CaptureThread thread(
      [&](const CaptureHooks& hooks) {
        // Comes before the latch opens, so stop() is sure to find `writing` set and joins the
        // thread instead of detaching it.
        hooks.before_write();
        writing.open();
        // The write goes on after the stop is asked for; it is never cut short. (No
        // condition variable woken by the stop token: see StopWatch.)
        while (!hooks.wait.stop.stop_requested()) std::this_thread::yield();
        whole = true;
        return record("whole");
      },
      {}, {}, {});
  writing.wait();
  const CaptureThread::Outcome outcome = thread.stop();
  EXPECT_TRUE(whole);
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.result->title, "whole");
}

TEST(CaptureThread, StopEndsAFetchAtOnceThroughItsStopToken) {
  const int runningBefore = CaptureThread::still_running();
  Latch fetching;
  CaptureThread thread(
      [&](const CaptureHooks& hooks) -> CaptureResult {
        fetching.open();
        interruptible_sleep(std::chrono::hours(1), hooks.wait.stop);
        return record("never");
      },
      {}, {}, {});
  fetching.wait();
  EXPECT_TRUE(thread.stop().stopped);
  // stop() reports a stop here whether or not the sleep ends. The token's effect shows in this
  // line: the count falls within five seconds, not after an hour.
  EXPECT_TRUE(eventually([&] { return CaptureThread::still_running() == runningBefore; }));
}

TEST(CaptureThread, FinishedCaptureTellsDoneAndGivesItsOutcome) {
  Latch done;
  std::vector<std::string> progress;
  CaptureThread thread(
      [](const CaptureHooks& hooks) {
        hooks.progress("fetching");
        return record("done");
      },
      {}, [&](const std::string& words) { progress.push_back(words); }, [&] { done.open(); });
  done.wait();
  // Joins the thread, which also makes it right to read `progress` below without a lock: the
  // capturing thread filled it.
  const CaptureThread::Outcome outcome = thread.finish();
  ASSERT_TRUE(outcome.result);
  EXPECT_EQ(outcome.result->title, "done");
  EXPECT_EQ(progress, std::vector<std::string>{"fetching"});
}

TEST(CaptureThread, FailureCarriesItsKindAndStatusAndAnyOtherExceptionIsAnInternalError) {
  static const struct {
    std::function<void()> fail;
    FailureKind kind;
    long status;
    const char* message;
  } cases[] = {
      {[] { throw Error("no page"); }, FailureKind::other, 0, "no page"},
      {[] { throw AddressError("no address"); }, FailureKind::address, 0, "no address"},
      {[] { throw PageStatusError(403, "refused"); }, FailureKind::page_status, 403, "refused"},
      {[] { throw FetchError("no answer"); }, FailureKind::fetch, 0, "no answer"},
      {[] { throw CookieError("no cookie"); }, FailureKind::cookie, 0, "no cookie"},
      {[] { throw std::logic_error("a broken rule"); }, FailureKind::internal, 0,
       "internal error: a broken rule; please report it"},
  };
  // Every row throws, so the capture's `return {}` only satisfies the compiler. For example, the
  // 403 row must come back as page_status with http_status 403, while logic_error gets its message
  // wrapped as an internal error.
  for (const auto& c : cases) {
    Latch done;
    CaptureThread thread(
        [&c](const CaptureHooks&) -> CaptureResult {
          c.fail();
          return {};
        },
        {}, {}, [&] { done.open(); });
    done.wait();
    const CaptureThread::Outcome outcome = thread.finish();
    EXPECT_FALSE(outcome.result) << c.message;
    EXPECT_FALSE(outcome.stopped) << c.message;
    ASSERT_TRUE(outcome.failure) << c.message;
    EXPECT_EQ(outcome.failure->kind, c.kind) << c.message;
    EXPECT_EQ(outcome.failure->http_status, c.status) << c.message;
    EXPECT_EQ(outcome.failure->message, c.message);
  }
}

}  // namespace
}  // namespace quorvel
