// The command line: captures many book page addresses or saved pages in one run, one after
// another, each exactly as the window's capture does.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"

namespace quorvel {

struct CliStreams {
  std::istream& in;              // addresses for "--input -"
  std::ostream& out;             // one line per capture: the file appended to
  std::ostream& err;             // failures, warnings, retry words, progress
  bool err_is_terminal = false;  // progress is shown only to a person
};

/// Runs the command line `args` (args[0] is the program's name). `hooks` supply the waits; their
/// report hook is replaced so that retry words go to `io.err`. The login cookie is read from
/// --cookie-file's file, else from cookie_file_path(), once the command line is checked and
/// before the first capture; `guard_login` (may be empty) is called just before, when that file
/// exists, so that main can keep the login out of core dumps from then on.
/// Returns 0 when every capture succeeded, 1 when any failed, 2 for wrong usage.
int run_cli(const std::vector<std::string>& args, const CliStreams& io,
            const CaptureHooks& hooks = {}, const std::function<void()>& guard_login = {});

}  // namespace quorvel
