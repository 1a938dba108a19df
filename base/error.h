// The base of every failure the program reports to the user: its message says what went wrong
// and what to do. Anything else that reaches a front end is an internal error.
#pragma once

#include <stdexcept>

namespace quorvel {

/// A failure the user can act on; what() is the message for them.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quorvel
