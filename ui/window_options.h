// The window program's command line: the options of the command line that apply to a window,
// and the addresses to capture as it opens.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "options/capture_args.h"

class WindowTranslation;

namespace quorvel {

/// What the window program was started with.
struct WindowArgs {
  CaptureSettings settings;
  std::vector<std::string> addresses;  // to capture at start, one after another, as given
  std::string cookie_file;             // --cookie-file's value; empty when not given
};

/// Parses the window program's arguments (args[0] is the program's name, the toolkit's own
/// options already removed) into `window`. Returns the exit status when the program is to end
/// instead of opening its window: 0 after --help, 2 after wrong usage (said on `err`). The
/// window's own line of --help is in `language` when it is given, else English.
std::optional<int> parse_window_args(const std::vector<std::string>& args, WindowArgs& window,
                                     std::ostream& out, std::ostream& err,
                                     const WindowTranslation* language = nullptr);

}  // namespace quorvel
