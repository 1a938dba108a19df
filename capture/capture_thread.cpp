#include "capture/capture_thread.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <stop_token>
#include <utility>

namespace quorvel {

namespace {

std::atomic<int> abandoned_running{0};

}  // namespace

// What the capturing thread and its owner share; the thread owns its part of it, so that a
// stopped capture touches nothing of an owner that may be gone.
struct CaptureThread::State {
  std::mutex mutex;
  std::stop_source stop;
  bool writing = false;   // the capture has begun writing its record
  bool silenced = false;  // stopped: nobody hears of it any more
  bool detached = false;  // stopped without waiting for it
  bool ended = false;
  Outcome outcome;
  std::function<void(const std::string&)> progress;
  std::function<void()> done;
};

CaptureThread::CaptureThread(Capture capture, CaptureHooks hooks,
                             std::function<void(const std::string&)> progress,
                             std::function<void()> done)
    : state_(std::make_shared<State>()) {
  state_->progress = std::move(progress);
  state_->done = std::move(done);
  thread_ = std::thread(
      [state = state_, capture = std::move(capture), hooks = std::move(hooks)]() mutable {
        hooks.wait.stop = state->stop.get_token();
        hooks.progress = [&state](const std::string& words) {
          const std::lock_guard lock(state->mutex);
          if (!state->silenced && state->progress) state->progress(words);
        };
        hooks.before_write = [&state] {
          const std::lock_guard lock(state->mutex);
          if (state->silenced || state->stop.stop_requested()) throw Cancelled();
          state->writing = true;
        };
        Outcome outcome;
        try {
          outcome.result = capture(hooks);
        } catch (const Cancelled&) {
          outcome.stopped = true;
        } catch (...) {
          outcome.failure = current_failure();
        }
        const std::lock_guard lock(state->mutex);
        state->outcome = std::move(outcome);
        state->ended = true;
        if (state->detached) {
          --abandoned_running;
        } else if (!state->silenced && state->done) {
          state->done();
        }
      });
}

CaptureThread::~CaptureThread() {
  if (thread_.joinable()) stop();
}

CaptureThread::Outcome CaptureThread::stop() {
  {
    const std::lock_guard lock(state_->mutex);
    state_->stop.request_stop();
    state_->silenced = true;
    if (!state_->writing && !state_->ended) {
      // Most likely inside a parse, which nothing interrupts; it ends alone and writes nothing.
      state_->detached = true;
      ++abandoned_running;
      thread_.detach();
      Outcome stopped;
      stopped.stopped = true;
      return stopped;
    }
  }
  thread_.join();
  return state_->outcome;
}

CaptureThread::Outcome CaptureThread::finish() {
  thread_.join();
  return state_->outcome;
}

int CaptureThread::still_running() { return abandoned_running; }

}  // namespace quorvel
