// The window program's command-line options: those of the command line that apply to a window
// capturing one book at a time.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "book/book_info.h"
#include "fetch/page_fetch.h"

namespace quorvel {

/// Where the window's captures go and how they fetch, as the options say.
struct WindowSetup {
  std::string ris_dir;                // "" for the working folder, else a folder ending in its separator
  std::optional<std::string> series;  // every record into NAME.ris
  std::optional<HeaderMap> headers;   // from --cookie-file; otherwise the configured cookie
  double timeout = default_timeout;
  bool more_fields = false;

  /// The capture options for these settings; they point into this setup, which must outlive them.
  CaptureOptions capture_options() const;
};

/// Parses the window program's arguments (args[0] is the program's name, the toolkit's own
/// options already removed) into `setup`. Returns the exit status when the program is to end
/// instead of opening its window: 0 after --help, 2 after wrong usage (said on `err`).
std::optional<int> parse_window_args(const std::vector<std::string>& args, WindowSetup& setup,
                                     std::ostream& out, std::ostream& err);

}  // namespace quorvel
