// The options that both front ends take to say where captures go and how they fetch, defined
// once so that the command line and the window accept and refuse exactly the same values.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "fetch/page_fetch.h"
#include "text/error.h"

namespace CLI {
class App;
}

namespace quorvel {

/// An option's value that parses but cannot be used, such as a cookie file that is missing;
/// the front end reports it as wrong usage.
class UsageError : public Error {
 public:
  using Error::Error;
};

/// Where captures go and how they fetch, as the options say.
struct CaptureSetup {
  std::string ris_dir;  // "" for the working folder, else a folder ending in its separator
  std::optional<std::string> series;          // every record into NAME.ris
  std::optional<HeaderMap> headers;           // from --cookie-file; otherwise the configured cookie
  std::optional<std::string> cookie_warning;  // the cookie file in use is readable by others
  double timeout = default_timeout;
  bool more_fields = false;
  std::string site{default_catalogue_site};  // where ISBN addresses point

  /// `base` with these settings' headers (when a cookie file was given), cookie warning, time-out,
  /// extra fields and site. The result points into this setup, which must outlive it.
  CaptureOptions capture_options(CaptureOptions base = {}) const;
};

/// -o/--output-dir, -s/--series, --cookie-file, --timeout, --more-fields and --site, added to `app`
/// at construction and bound to this object, which must therefore outlive the parse.
class CaptureArgs {
 public:
  /// `timeout` is the time-out when the option is absent, shown in the help as the default.
  explicit CaptureArgs(CLI::App& app, double timeout = default_timeout);
  CaptureArgs(const CaptureArgs&) = delete;
  CaptureArgs& operator=(const CaptureArgs&) = delete;

  /// The setup the parsed options give, the cookie file read (with max_input_bytes as its
  /// bound). Throws UsageError when the cookie file is missing or cannot be used; its message
  /// names the file, never the cookie.
  CaptureSetup setup() const;

 private:
  std::string output_dir_;
  std::optional<std::string> series_;
  std::string cookie_file_;
  double timeout_;
  bool more_fields_ = false;
  std::string site_{default_catalogue_site};
};

/// Parses `args` (args[0] being the program's name) into `app`. Returns nothing when the program
/// is to go on, else its exit status: 0 after --help or --version (printed on `out`), 2 for
/// wrong usage (said on `err` in one line that starts with the app's name).
std::optional<int> parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                      std::ostream& out, std::ostream& err);

/// A line for standard error: "`program`: `message`", the message's control characters and line
/// breaks made visible (it may hold text from outside), and a line end.
std::string message_line(std::string_view program, std::string_view message);

/// The help's line that says where the login cookie comes from.
std::string cookie_help_line();

}  // namespace quorvel
