#include "platform/wait.h"

#include <condition_variable>
#include <mutex>

namespace quorvel {

void interruptible_sleep(std::chrono::milliseconds duration, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_for(lock, stop, duration, [] { return false; });
  if (stop.stop_requested()) throw Cancelled();
}

void Waiter::wait(std::chrono::milliseconds duration) const {
  if (sleep) {
    sleep(duration, stop);
  } else {
    interruptible_sleep(duration, stop);
  }
}

}  // namespace quorvel
