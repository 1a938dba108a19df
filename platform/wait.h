// Waiting that a stop request cuts short: the pause between captures, the fetch's retry pauses
// and the writer's wait for a file lock all end early, the same way, when the user stops.
#pragma once

#include <chrono>
#include <stdexcept>
#include <stop_token>

namespace quorvel {

/// The caller asked, through its stop token, for the work to end. No failure, so no Error: the
/// front end that asked for it knows, and nothing was written.
class Cancelled : public std::runtime_error {
 public:
  Cancelled() : std::runtime_error("cancelled") {}
};

/// Sleeps for `duration`, or until `stop` is requested, in which case it throws Cancelled.
void interruptible_sleep(std::chrono::milliseconds duration, std::stop_token stop);

}  // namespace quorvel
