// A capture on a thread of its own, which a front end can stop at any moment without waiting
// for a parse that cannot be interrupted: a stopped capture is left to end alone, unheard,
// unless it is writing its record, which is then finished first.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "capture/capture.h"
#include "capture/capture_failure.h"

namespace quorvel {

class CaptureThread {
 public:
  /// How the capture ended: a result, a failure, or stopped with nothing written.
  struct Outcome {
    std::optional<CaptureResult> result;
    std::optional<CaptureFailure> failure;  // made where the capture's exception was caught
    bool stopped = false;
  };
  /// One capture, given the hooks to capture with.
  using Capture = std::function<CaptureResult(const CaptureHooks&)>;

  /// Starts `capture` on a new thread with `hooks`, their stop token, progress and
  /// before_write replaced by this thread's own. `progress` (may be empty) is told what the
  /// capture is doing and `done` that it has ended, both on the capturing thread, and neither
  /// once stop() has begun.
  CaptureThread(Capture capture, CaptureHooks hooks,
                std::function<void(const std::string&)> progress, std::function<void()> done);
  /// Stops the capture as stop() does.
  ~CaptureThread();
  CaptureThread(const CaptureThread&) = delete;
  CaptureThread& operator=(const CaptureThread&) = delete;

  /// Ends the capture at once. A capture that has begun writing its record is waited for (a
  /// wait for another capture's lock on the file ends at once) and its outcome returned; any
  /// other is left to end alone, writing nothing, and the outcome says it was stopped.
  Outcome stop();
  /// The outcome of a capture that has told `done`; its thread is ending and is waited for.
  Outcome finish();

  /// How many stopped captures, in the whole program, are still running.
  static int still_running();

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace quorvel
