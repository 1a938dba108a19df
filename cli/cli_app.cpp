#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string_view>

#include "fetch/quorvel_header.h"
#include "options/capture_args.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::string_view program = "quorvel2ris";

// Standard error carries both whole lines and the fetch's retry words, which have no line end;
// a line that follows such words starts on a line of its own.
class ErrorSink {
 public:
  explicit ErrorSink(std::ostream& err) : err_(err) {}

  void word(std::string_view word) {
    err_ << word << std::flush;
    mid_line_ = true;
  }

  void line(std::string_view text) {
    if (mid_line_) err_ << '\n';
    mid_line_ = false;
    err_ << text << '\n' << std::flush;
  }

 private:
  std::ostream& err_;
  bool mid_line_ = false;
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
PageResult read_saved_page(const std::string& file) {
  std::string bytes;
  try {
    bytes = read_file(std::filesystem::path(file));
  } catch (const FileReadError& e) {
    throw std::runtime_error(std::string("cannot read the saved page: ") + e.what());
  }
  std::string text = utf8_clean(bytes);
  if (text.empty()) throw std::runtime_error("the saved page is empty");
  return text;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, const CliStreams& io, CaptureOptions base) {
  ErrorSink errors(io.err);
  auto fail_usage = [&](const std::string& message) {
    errors.line(std::string(program) + ": " + message);
    return 2;
  };

  CLI::App app("Captures book pages of the Quorvel catalogue as RIS records, appended to a "
               "UTF-8 file named after each book.",
               std::string(program));
  std::vector<std::string> addresses;
  std::string input_file;
  std::vector<std::string> saved_pages;

  app.add_option("ADDRESS", addresses, "Book page addresses to capture");
  const CaptureArgs capture_args(app, base.timeout);
  app.add_option("-i,--input", input_file,
                 "Read addresses from FILE, one a line ('-' = standard input); blank lines and "
                 "lines starting with '#' are skipped")
      ->type_name("FILE");
  // One file to each --html, so that an address after it is still an address.
  app.add_option("--html", saved_pages, "Extract from a saved page instead of fetching (repeatable)")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.set_version_flag("--version", std::string(program) + " " + QUORVEL_VERSION);
  app.footer("Captures run one at a time: addresses, then those of --input, then --html pages.\n" +
             cookie_help_line() +
             "Exit status: 0 all captured, 1 some capture failed, 2 wrong usage.\n");

  if (const std::optional<int> status = parse_command_line(app, args, io.out, io.err)) return *status;

  std::vector<Job> jobs;
  for (const std::string& address : addresses) jobs.push_back({address, false});
  if (!input_file.empty()) {
    try {
      read_addresses(input_file == "-" ? read_file(io.in) : read_file(input_file), jobs);
    } catch (const FileReadError& e) {
      return fail_usage("cannot read the address list " + input_file + ": " + e.what());
    }
  }
  for (const std::string& page : saved_pages) jobs.push_back({page, true});
  if (jobs.empty() && input_file.empty()) {
    return fail_usage("nothing to capture: give an ADDRESS, --input or --html (see --help)");
  }

  CaptureSetup setup;
  try {
    setup = capture_args.setup();
    base = setup.capture_options(std::move(base));
    // The configured cookie is read before the first capture, so that a broken one is a usage
    // error rather than a failure of every capture.
    if (!base.headers) base.headers = &Quorvel_header();
  } catch (const std::exception& e) {
    return fail_usage(e.what());
  }

  base.hooks.report = [&errors](std::string_view word) { errors.word(word); };
  const std::string& ris_dir = setup.ris_dir;
  const std::optional<std::string>& series = setup.series;
  const bool show_progress = io.err_is_terminal && jobs.size() > 1;

  int status = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    if (show_progress) {
      errors.line("[" + std::to_string(i + 1) + "/" + std::to_string(jobs.size()) + "] " + job.source);
    }
    try {
      const CaptureResult result = job.saved_page
                                       ? capture_page(read_saved_page(job.source), ris_dir, series, base)
                                       : book_info(job.source, ris_dir, series, base);
      io.out << result.path.string() << '\n' << std::flush;
      for (const std::string& warning : result.warnings) {
        errors.line(std::string(program) + ": " + job.source + ": warning: " + warning);
      }
    } catch (const std::exception& e) {
      errors.line(std::string(program) + ": " + job.source + ": " + e.what());
      status = 1;
    }
  }
  return status;
}

}  // namespace quorvel
