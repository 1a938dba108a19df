#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "base/error.h"
#include "capture/capture_failure.h"
#include "fetch/default_headers.h"
#include "fetch/text_decode.h"
#include "options/capture_args.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "text/translation.h"
#include "text/utf8.h"
#include "text/visible_controls.h"

namespace quorvel {
namespace {

constexpr std::string_view program = "quorvel2ris";

// Standard error's lines: the program's name, then the message. Messages carry text from
// outside (addresses, a page's words, file names), whose control characters and line breaks
// are shown as escapes so that no page can drive the terminal or forge a line.
class ErrorSink {
 public:
  explicit ErrorSink(std::ostream& err) : err_(err) {}

  void line(std::string_view message) { err_ << message_line(program, message) << std::flush; }
  // A line of progress, which is no message of the program's.
  void progress(std::string_view text) { err_ << visible_controls(text) << '\n' << std::flush; }

 private:
  std::ostream& err_;
};

struct Job {
  std::string source;  // an address, or the path of a saved page
  bool saved_page = false;
};

void read_addresses(std::string_view list, std::vector<Job>& jobs) {
  // Windows editors save a UTF-8 list with a byte-order mark, which would spoil its first address.
  std::istringstream in{std::string(without_byte_order_mark(list))};
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view address = trim_blanks(line);
    if (address.empty() || address.front() == '#') continue;
    jobs.push_back({std::string(address), false});
  }
}

// A saved page was never fetched: its failures speak of the file, so that nobody goes looking
// for a network fault.
DecodedPage read_saved_page(const std::string& file) {
  std::string bytes;
  try {
    bytes = read_file(platform::path_from_utf8(file));
  } catch (const FileReadError& e) {
    throw Error(message("cannot read the saved page: {0}", {e.what()}));
  }
  // Decoded as the page declares, as a fetched page is, for lack of an answer's header.
  DecodedPage page = decode_page(bytes);
  if (page.text.empty()) throw Error(translated("the saved page is empty"));
  return page;
}

// What the command line names for capture, before any file is read.
struct Sources {
  std::vector<std::string> addresses;
  std::string input_file;  // "-": standard input
  std::vector<std::string> saved_pages;
};

// Adds the options that name what to capture to `app`, bound to `sources`, and the help's
// version and footer. The capture options (CaptureArgs) come first in the help.
void add_source_options(CLI::App& app, Sources& sources) {
  app.add_option("ADDRESS", sources.addresses,
                 translated("Book page addresses or ISBNs to capture"));
  app.add_option("-i,--input", sources.input_file,
                 translated("Read addresses or ISBNs from FILE, one a line ('-' = standard input); "
                            "blank lines and lines starting with '#' are skipped"))
      ->type_name("FILE");
  // One file to each --html, so that an address after it is still an address.
  app.add_option("--html", sources.saved_pages,
                 translated("Extract from a saved page instead of fetching (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.set_version_flag("--version", std::string(program) + " " + QUORVEL_VERSION,
                       translated("Display program version information and exit"));
  app.footer(
      std::string(translated(
          "Captures run one at a time: addresses, then those of --input, then --html pages.")) +
      "\n" + cookie_help_line() +
      translated("Exit status: 0 all captured, 1 some capture failed, 2 wrong usage.") + "\n");
}

// The captures to run, in order: addresses, those of the address list, then saved pages.
// Throws UsageError when the list cannot be read or there is nothing to capture.
std::vector<Job> collect_jobs(const Sources& sources, std::istream& standard_input) {
  std::vector<Job> jobs;
  for (const std::string& address : sources.addresses) jobs.push_back({address, false});
  if (!sources.input_file.empty()) {
    try {
      read_addresses(
          sources.input_file == "-" ? read_file(standard_input) : read_file(sources.input_file),
          jobs);
    } catch (const FileReadError& e) {
      throw UsageError(
          message("cannot read the address list {0}: {1}", {sources.input_file, e.what()}));
    }
  }
  for (const std::string& page : sources.saved_pages) jobs.push_back({page, true});
  // An empty address list is no mistake: there was simply nothing to capture today.
  if (jobs.empty() && sources.input_file.empty()) {
    throw UsageError(
        translated("nothing to capture: give an ADDRESS, --input or --html (see --help)"));
  }
  return jobs;
}

// The settings of every capture: the options' and, unless --cookie-file named another, the
// configured cookie, read here, before the first capture, so that a broken one is a usage error
// rather than a failure of every capture. `guard_login` is called first when there is a cookie
// file to read. Throws when the cookie cannot be used.
CaptureSettings capture_settings(const CaptureArgs& capture_args,
                                 const std::function<void()>& guard_login) {
  const bool configured = capture_args.cookie_file().empty();
  const std::filesystem::path cookie_file = cookie_file_in_use(capture_args.cookie_file());
  std::error_code unknown;
  if (guard_login && std::filesystem::exists(cookie_file, unknown)) guard_login();
  CaptureSettings settings = capture_args.settings();
  if (configured) settings.headers = default_headers(read_cookie_file(cookie_file));
  return settings;
}

// The batch's last line: "3 captured, 1 failed, 1 already in its file". Each capture counts
// once: one whose file held the record already counts there, not as captured.
std::string batch_summary(int captured, int failed, int already_in_file) {
  return message(
      "{0} captured, {1} failed, {2} already in its file",
      {std::to_string(captured), std::to_string(failed), std::to_string(already_in_file)});
}

// Runs every job, one after another; a failure is reported and the next job runs. Returns 0
// when all were captured, else 1.
int capture_all(const std::vector<Job>& jobs, const CaptureSettings& settings,
                const CaptureHooks& hooks, const CliStreams& io, ErrorSink& errors) {
  const bool show_progress = io.err_is_terminal && jobs.size() > 1;
  int captured = 0;
  int failed = 0;
  int already_in_file = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    if (show_progress) {
      errors.progress("[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] " +
                      job.source);
    }
    // Retries in the window's words, one line each, naming the address they are for.
    CaptureHooks job_hooks = hooks;
    job_hooks.fetch.on_retry = [&](const FetchEvent& event) {
      errors.line(job.source + ": " + retry_words(event, settings.timeout));
      if (hooks.fetch.on_retry) hooks.fetch.on_retry(event);
    };
    try {
      const CaptureResult result =
          job.saved_page ? capture_saved_page(read_saved_page(job.source), settings, job_hooks)
                         : capture_address(job.source, settings, job_hooks);
      // A file name holds no control character, but the folder the user named might.
      io.out << visible_controls(platform::utf8_of(result.path)) << '\n' << std::flush;
      for (const std::string& warning : result.warnings) {
        errors.line(message("{0}: warning: {1}", {job.source, warning}));
      }
      ++(result.already_in_file ? already_in_file : captured);
    } catch (const Error& e) {
      errors.line(job.source + ": " + e.what());
      ++failed;
    } catch (const std::exception& e) {
      errors.line(job.source + ": " + internal_error_message(e.what()));
      ++failed;
    }
  }
  if (jobs.size() > 1) errors.line(batch_summary(captured, failed, already_in_file));
  return failed == 0 ? 0 : 1;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const CliStreams& io, const CaptureHooks& hooks,
            const std::function<void()>& guard_login) {
  ErrorSink errors(io.err);
  CLI::App app(translated("Captures book pages of the Quorvel catalogue as RIS records, appended "
                          "to a UTF-8 file named after each book."),
               std::string(program));
  const CaptureArgs capture_args(app);
  Sources sources;
  add_source_options(app, sources);
  if (const std::optional<int> status = parse_command_line(app, args, io.out, io.err))
    return *status;

  std::vector<Job> jobs;
  CaptureSettings settings;
  try {
    jobs = collect_jobs(sources, io.in);
    settings = capture_settings(capture_args, guard_login);
  } catch (const Error& e) {  // a list, an option or a cookie that cannot be used
    errors.line(e.what());
    return 2;
  } catch (const std::exception& e) {
    errors.line(internal_error_message(e.what()));
    return 2;
  }
  return capture_all(jobs, settings, hooks, io, errors);
}

}  // namespace quorvel
