// The window program's command-line options: those of the command line that apply to a window
// capturing one book at a time.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "options/capture_args.h"

namespace quorvel {

/// Parses the window program's arguments (args[0] is the program's name, the toolkit's own
/// options already removed) into `setup`. Returns the exit status when the program is to end
/// instead of opening its window: 0 after --help, 2 after wrong usage (said on `err`).
std::optional<int> parse_window_args(const std::vector<std::string>& args, CaptureSetup& setup,
                                     std::ostream& out, std::ostream& err);

}  // namespace quorvel
