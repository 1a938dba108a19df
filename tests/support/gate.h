// A one-time signal between a test and the threads it starts: a fake capture waits at the gate
// until the test opens it, so that the test decides when a capture in progress may end.
#pragma once

#include <future>
#include <mutex>

namespace quorvel::testing {

/// Closed until open() is called; open() more than once is harmless. Opens when destroyed, so
/// that no thread is left waiting at it.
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

}  // namespace quorvel::testing
