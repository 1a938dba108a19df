// Runs a program of ours through the shell, as a user would, for the suites that check it whole.
#pragma once

#include <string>

namespace quorvel::testing {

/// `text` as one word for the shell (on Windows, for the program's command line), whatever it
/// holds.
std::string shell_quoted(const std::string& text);

struct ProgramRun {
  int status = -1;  // -1 when the command could not run or was ended by a signal
  std::string output;
};

/// The exit status and standard output of `command`, run by /bin/sh (on Windows, cmd.exe).
ProgramRun run_program(const std::string& command);

}  // namespace quorvel::testing
