// Waiting that a stop request cuts short: the pause between captures, the fetch's retry pauses
// and the writer's wait for a file lock all end early, the same way, when the user stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

namespace quorvel {

/// The caller asked, through its stop token, for the work to end. No failure, so no Error: the
/// front end that asked for it knows, and nothing was written.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

/// Sleeps for `duration`, or until `stop` is requested, in which case it throws Cancelled.
void interruptible_sleep(std::chrono::milliseconds duration, std::stop_token stop);

/// Calls `action` once, from a thread of its own, when `stop` is requested while this object
/// lives; the destructor waits for an action that has begun. It stands in for std::stop_callback,
/// whose destructor can hang for good on systems without a futex (mingw-w64 among them):
/// libstdc++ 12 waits there on a semaphore whose wake-up its waiter pool can lose (GCC bug
/// 106183). The price is a look at the token every few milliseconds.
class StopWatch {
 public:
  StopWatch(std::stop_token stop, std::function<void()> action);
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable ending_changed_;
  bool ending_ = false;
  std::thread watcher_;
};

/// How a piece of work waits: the capture's pause, the fetch's retry pauses and the writer's wait
/// for another writer's lock all sleep through one waiter, so that one stop ends whichever is
/// running. Tests replace `sleep` so that nothing waits real seconds; the window sets `stop` so
/// that quitting ends the wait at once.
struct Waiter {
  // Sleeps one wait, or throws Cancelled once its stop token is requested. Empty:
  // interruptible_sleep.
  std::function<void(std::chrono::milliseconds, std::stop_token)> sleep = interruptible_sleep;
  std::stop_token stop;  // requested: the work ends with Cancelled at its next wait
  // Told, in words for the user, what a wait that another program causes is for, once as it
  // begins: "waiting for another program writing FILE". May be empty.
  std::function<void(const std::string&)> tell{};

  /// Waits `duration` through `sleep`, ended early with Cancelled when `stop` is requested.
  void wait(std::chrono::milliseconds duration) const;
};

}  // namespace quorvel
