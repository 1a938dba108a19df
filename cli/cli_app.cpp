#include "cli/cli_app.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "base/error.h"
#include "capture/capture_failure.h"
#include "cli/address_list.h"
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
  // Where a failure says the job came from: the source, or for a line of the address list the
  // list's name and the line's number before it ("list.txt:3: SOURCE").
  std::string origin;
  std::optional<std::string> wrong;  // why the list's line names nothing to capture
};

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

// The reason a list could not be read, as a usage error.
UsageError list_error(const std::string& list, const FileReadError& e) {
  return UsageError(message("cannot read the address list {0}: {1}", {list, e.what()}));
}

// A file given as the address list, read piece by piece.
AddressList::ReadPiece file_pieces(const std::string& file) {
  auto pieces = std::make_shared<FilePieces>(platform::path_from_utf8(file));
  return [pieces](char* buffer, std::size_t size) { return pieces->read(buffer, size); };
}

// The lines of a file's address list that name something to capture, counted before the first
// capture, so that the progress can say how many there are and a list that cannot be read is a
// usage error before any traffic.
std::size_t count_list_lines(const std::string& file) {
  AddressList list(file_pieces(file));
  std::size_t count = 0;
  while (list.next()) ++count;
  return count;
}

// The captures to run, in order: addresses, those of the address list as it is read, then saved
// pages.
class Jobs {
 public:
  // Opens the list, and counts a file's lines. Throws UsageError when the list cannot be read or
  // there is nothing to capture.
  Jobs(const Sources& sources, std::istream& standard_input) : sources_(sources) {
    if (!sources.input_file.empty()) {
      try {
        if (sources.input_file == "-") {
          list_name_ = translated("(standard input)");
          list_.emplace([&standard_input](char* buffer, std::size_t size) {
            standard_input.read(buffer, static_cast<std::streamsize>(size));
            if (standard_input.bad()) throw FileReadError(translated("it cannot be read"));
            return static_cast<std::size_t>(standard_input.gcount());
          });
        } else {
          list_name_ = sources.input_file;
          // A pipe or a device cannot be read twice: its lines are counted as they come.
          std::error_code unknown;
          if (std::filesystem::is_regular_file(platform::path_from_utf8(sources.input_file),
                                               unknown)) {
            total_ = sources.addresses.size() + count_list_lines(sources.input_file) +
                     sources.saved_pages.size();
          }
          list_.emplace(file_pieces(sources.input_file));
        }
      } catch (const FileReadError& e) {
        throw list_error(sources.input_file, e);
      }
    } else {
      total_ = sources.addresses.size() + sources.saved_pages.size();
    }
    // An empty address list is no mistake: there was simply nothing to capture today.
    if (total_ == std::optional<std::size_t>(0) && sources.input_file.empty()) {
      throw UsageError(
          translated("nothing to capture: give an ADDRESS, --input or --html (see --help)"));
    }
  }

  // How many captures there are in all; nothing for a list that is counted only as it is read
  // (standard input, a pipe).
  std::optional<std::size_t> total() const { return total_; }

  // The next capture, or nothing after the last. Throws UsageError when the list cannot be read.
  std::optional<Job> next() {
    if (address_ < sources_.addresses.size()) {
      const std::string& address = sources_.addresses[address_++];
      return Job{address, false, address, std::nullopt};
    }
    if (list_) {
      std::optional<ListLine> line;
      try {
        line = list_->next();
      } catch (const FileReadError& e) {
        list_.reset();
        throw list_error(sources_.input_file, e);
      }
      if (line) return list_job(*line);
      list_.reset();
    }
    if (page_ < sources_.saved_pages.size()) {
      const std::string& page = sources_.saved_pages[page_++];
      return Job{page, true, page, std::nullopt};
    }
    return std::nullopt;
  }

 private:
  Job list_job(const ListLine& line) const {
    const std::string place = list_name_ + ":" + std::to_string(line.number);
    if (line.too_long) {
      return Job{place, false, place,
                 message("the line is longer than {0} KiB; no address is that long",
                         {std::to_string(AddressList::max_line_bytes >> 10)})};
    }
    return Job{line.text, false, place + ": " + line.text, std::nullopt};
  }

  const Sources& sources_;
  std::string list_name_;
  std::optional<AddressList> list_;
  std::optional<std::size_t> total_;
  std::size_t address_ = 0;
  std::size_t page_ = 0;
};

// Adds the options that name what to capture to `app`, bound to `sources`, and the help's
// version and footer. The capture options (CaptureArgs) come first in the help.
void add_source_options(CLI::App& app, Sources& sources) {
  app.add_option("ADDRESS", sources.addresses,
                 translated("Book page addresses or ISBNs to capture"));
  app.add_option("-i,--input", sources.input_file,
                 translated("Read addresses or ISBNs from FILE, one a line ('-' = standard input), "
                            "as it goes; blank lines and lines starting with '#' are skipped. "
                            "UTF-8 or UTF-16 with its byte-order mark, any line ends"))
      ->type_name("FILE");
  app.add_option("--html", sources.saved_pages,
                 translated("Extract from saved pages instead of fetching: every FILE up to the "
                            "next option"))
      ->type_name("FILE");
  app.set_version_flag("--version", std::string(program) + " " + QUORVEL_VERSION,
                       translated("Display program version information and exit"));
  app.footer(
      std::string(translated(
          "Captures run one at a time: addresses, then those of --input, then --html pages.")) +
      "\n" + cookie_help_line() +
      translated("Exit status: 0 all captured, 1 some capture failed, 2 wrong usage.") + "\n");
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
// when all were captured, 1 when any failed, 2 when the address list could not be read to its
// end (the captures before stand).
int capture_all(Jobs& jobs, const CaptureSettings& settings, const CaptureHooks& hooks,
                const CliStreams& io, ErrorSink& errors) {
  const std::optional<std::size_t> total = jobs.total();
  // A list read from standard input is not counted beforehand: the progress counts as it goes.
  const bool show_progress = io.err_is_terminal && total != std::optional<std::size_t>(1);
  int captured = 0;
  int failed = 0;
  int already_in_file = 0;
  int status = 0;
  for (std::size_t i = 0;; ++i) {
    std::optional<Job> next;
    try {
      next = jobs.next();
    } catch (const UsageError& e) {
      errors.line(e.what());
      status = 2;
      break;
    }
    if (!next) break;
    const Job& job = *next;
    if (show_progress) {
      errors.progress("[" + std::to_string(i + 1) + (total ? "/" + std::to_string(*total) : "") +
                      "] " + job.source);
    }
    if (job.wrong) {
      errors.line(job.origin + ": " + *job.wrong);
      ++failed;
      continue;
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
      errors.line(job.origin + ": " + e.what());
      ++failed;
    } catch (const std::exception& e) {
      errors.line(job.origin + ": " + internal_error_message(e.what()));
      ++failed;
    }
  }
  if (captured + failed + already_in_file > 1)
    errors.line(batch_summary(captured, failed, already_in_file));
  if (status != 0) return status;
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

  std::optional<Jobs> jobs;
  CaptureSettings settings;
  try {
    jobs.emplace(sources, io.in);
    settings = capture_settings(capture_args, guard_login);
  } catch (const Error& e) {  // a list, an option or a cookie that cannot be used
    errors.line(e.what());
    return 2;
  } catch (const std::exception& e) {
    errors.line(internal_error_message(e.what()));
    return 2;
  }
  return capture_all(*jobs, settings, hooks, io, errors);
}

}  // namespace quorvel
