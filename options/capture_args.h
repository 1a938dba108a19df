// The options that both front ends take to say where captures go and how they fetch, defined
// once so that the command line and the window accept and refuse exactly the same values.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "capture/capture.h"
#include "fetch/page_fetch.h"
#include "formats/output_format.h"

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

/// -o/--output-dir, -s/--series, --cookie-file, --timeout, --core-fields (--more-fields, which
/// older scripts give, is taken and changes nothing), --format and --site, added to `app` at
/// construction and bound to this object, which must therefore outlive the parse.
class CaptureArgs {
 public:
  /// `timeout` is the time-out when the option is absent, shown in the help as the default.
  explicit CaptureArgs(CLI::App& app, double timeout = default_timeout);
  CaptureArgs(const CaptureArgs&) = delete;
  CaptureArgs& operator=(const CaptureArgs&) = delete;

  /// The settings the parsed options give: the folder, the series, the time-out, the
  /// fields, the records' format and the site, and, when --cookie-file is given, the headers with
  /// its cookie (read with max_input_bytes as its bound); otherwise headers without a cookie, for
  /// the front end to give the configured one. The cookie warnings say whether the cookie file in
  /// use (the given one, else the configured one) is readable by others. Throws UsageError when the
  /// given cookie file is missing or cannot be used; its message names the file, never the cookie.
  CaptureSettings settings() const;
  /// --cookie-file's value; empty when it was not given.
  const std::string& cookie_file() const { return cookie_file_; }

 private:
  std::string output_dir_;
  std::optional<std::string> series_;
  std::string cookie_file_;
  double timeout_;
  bool core_fields_ = false;
  bool more_fields_ = false;  // taken and left unused: the record is whole unless --core-fields
  std::string format_{output_format_name(OutputFormat::ris)};
  std::string site_{default_catalogue_site};
};

/// The cookie file a front end uses: `given` (--cookie-file's value) when there is one, else the
/// configured one (cookie_file_path()).
std::filesystem::path cookie_file_in_use(const std::string& given);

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
