#include "platform/wait.h"

#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// How often a stop token is looked at: far below what a person notices.
constexpr std::chrono::milliseconds kStopLook{5};

}  // namespace

// A sleep in short slices rather than a condition variable woken through std::stop_callback,
// for the reason StopWatch gives.
void interruptible_sleep(std::chrono::milliseconds duration, std::stop_token stop) {
  const auto end = std::chrono::steady_clock::now() + duration;
  while (!stop.stop_requested()) {
    const auto left = end - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return;
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(left, kStopLook));
  }
  throw Cancelled();
}

StopWatch::StopWatch(std::stop_token stop, std::function<void()> action) {
  if (stop.stop_requested()) {
    action();
    return;
  }
  if (!stop.stop_possible()) return;
  watcher_ = std::thread([this, stop = std::move(stop), action = std::move(action)] {
    std::unique_lock lock(mutex_);
    while (!ending_) {
      if (stop.stop_requested()) {
        action();
        return;
      }
      ending_changed_.wait_for(lock, kStopLook);
    }
  });
}

StopWatch::~StopWatch() {
  if (!watcher_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ending_changed_.notify_all();
  watcher_.join();
}

void Waiter::wait(std::chrono::milliseconds duration) const {
  if (sleep) {
    sleep(duration, stop);
  } else {
    interruptible_sleep(duration, stop);
  }
}

}  // namespace quorvel
