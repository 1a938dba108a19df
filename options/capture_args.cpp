#include "options/capture_args.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "fetch/default_headers.h"
#include "platform/platform.h"
#include "ris/ris_write.h"
#include "text/translation.h"
#include "text/visible_controls.h"

namespace quorvel {
namespace {

// A time-out must be a number of seconds that a clock can count down: CLI11's PositiveNumber
// lets "nan" and "inf" through.
std::string check_timeout(const std::string& text) {
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) ||
      !(seconds > 0)) {
    return message("the time-out must be a positive number of seconds, not {0}", {text});
  }
  return {};
}

// The collection's name becomes a file name in the output folder, never a path elsewhere.
std::string check_series(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) {
    return message("the series name {0} holds a path separator; use -o DIR to choose the folder",
                   {name});
  }
  const std::string file_name = series_file_name(name);
  // An empty name would give a hidden ".ris" that no one looks for.
  if (file_name == ".ris") return translated("the series name is empty");
  if (file_name.size() > max_file_name_bytes) {
    return message("the series name is too long: NAME.ris may have at most {0} bytes, not {1}",
                   {std::to_string(max_file_name_bytes), std::to_string(file_name.size())});
  }
  return {};
}

std::string check_format(const std::string& name) {
  if (output_format_named(name)) return {};
  return message("the format must be ris, bibtex or csl-json, not {0}", {name});
}

// CLI11's own check names neither the folder nor what is wrong with it in the user's words.
std::string check_output_dir(const std::string& dir) {
  std::error_code unknown;
  const std::filesystem::file_status status =
      std::filesystem::status(platform::path_from_utf8(dir), unknown);
  if (status.type() == std::filesystem::file_type::not_found) {
    return message("the output folder {0} does not exist; create it first", {dir});
  }
  // A path longer than the system takes, or one through a folder that cannot be searched, names
  // no file this program can reach, whatever is there.
  if (unknown) {
    return message("the output folder {0} cannot be reached: {1}", {dir, unknown.message()});
  }
  if (!std::filesystem::is_directory(status))
    return message("the output folder {0} is not a folder", {dir});
  return {};
}

// The site must be one a capture can fetch from, so that a mistyped one fails before any ISBN.
std::string check_site(const std::string& site) {
  try {
    if (web_address(site) == site && site.find_first_of("?#") == std::string::npos) return {};
  } catch (const AddressError&) {
  }
  return message("the site must be an http or https address such as {0}, not {1}",
                 {default_catalogue_site, site});
}

// The frame of the help that CLI11 writes itself, in the user's language. Set before any option
// is added, as an option takes its group's name when it is added.
void translate_help_frame(CLI::App& app) {
  // TRANSLATORS: The heading of the options' list in --help.
  app.option_defaults()->group(translated("Options"));
  app.set_help_flag("-h,--help", translated("Print this help message and exit"));
  const auto& formatter = app.get_formatter();
  for (const char* label : {N_("Usage"), N_("OPTIONS"), N_("Positionals"), N_("REQUIRED")}) {
    formatter->label(label, translated(label));
  }
}

}  // namespace

// CLI11's own words for the two usual slips, an unknown option and an option without its value,
// in the user's language; its rarer sentences stay English.
std::string parse_error_words(const CLI::ParseError& error) {
  const std::string_view what = error.what();
  for (const char* start : {N_("The following arguments were not expected: {0}"),
                            N_("The following argument was not expected: {0}")}) {
    const std::string_view english =
        std::string_view(start).substr(0, std::string_view(start).find('{'));
    if (what.starts_with(english)) return message(start, {what.substr(english.size())});
  }
  // "--timeout: 1 required SECONDS missing"
  const std::size_t colon = what.find(": ");
  const std::size_t required = what.find(" required ", colon);
  if (colon != std::string_view::npos && required != std::string_view::npos &&
      what.ends_with(" missing")) {
    const std::string_view count = what.substr(colon + 2, required - colon - 2);
    const std::size_t type_start = required + std::string_view(" required ").size();
    const std::string_view type =
        what.substr(type_start, what.size() - type_start - std::string_view(" missing").size());
    if (!count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos) {
      // TRANSLATORS: "--timeout: 1 required SECONDS missing": the option, how many values it
      // wants, and the kind of value as the help names it.
      return message("{0}: {1} required {2} missing", {what.substr(0, colon), count, type});
    }
  }
  return std::string(what);
}

CaptureArgs::CaptureArgs(CLI::App& app, double timeout) : timeout_(timeout) {
  // Both front ends build their App and then this, first of all their options.
  translate_help_frame(app);
  app.add_option("-o,--output-dir", output_dir_,
                 translated("Folder for the .ris files (default: the working folder); must exist"))
      ->type_name("DIR")
      ->check(CLI::Validator(check_output_dir, ""));
  app.add_option("-s,--series", series_, translated("Collect every record into NAME.ris"))
      ->type_name("NAME")
      ->check(CLI::Validator(check_series, ""));
  app.add_option("--cookie-file", cookie_file_,
                 translated("The cookie file to use instead of the configured one"))
      ->type_name("FILE");
  app.add_option("--timeout", timeout_, translated("Limit of each network wait, in seconds"))
      ->type_name("SECONDS")
      ->check(CLI::Validator(check_timeout, ""))
      ->capture_default_str();
  app.add_flag("--core-fields", core_fields_,
               translated("Write only the lines every importer takes: leave out the subtitle in "
                          "the title (TI), the page count (SP), first-language title (OP, M2), "
                          "language (LA), the page's address (UR) and the catalogue (DP)"));
  // Scripts written when these lines had to be asked for keep working.
  app.add_flag("--more-fields", more_fields_,
               translated("Accepted and ignored: the whole record is written unless "
                          "--core-fields is given"));
  app.add_option("--format", format_,
                 translated("The records' format: ris, bibtex (biblatex, TITLE.bib) or csl-json "
                            "(TITLE.json, one JSON array)"))
      ->type_name("FORMAT")
      ->check(CLI::Validator(check_format, ""))
      ->capture_default_str();
  app.add_option("--site", site_,
                 translated("Where ISBNs are looked up: SITE/isbn/ISBN/ (a mirror, a local copy)"))
      ->type_name("URL")
      ->check(CLI::Validator(check_site, ""))
      ->capture_default_str();
}

CaptureSettings CaptureArgs::settings() const {
  CaptureSettings settings;
  settings.folder = platform::path_from_utf8(output_dir_);
  settings.series = series_;
  settings.timeout = timeout_;
  settings.core_fields = core_fields_;
  settings.format = output_format_named(format_).value_or(OutputFormat::ris);
  // -s is checked with ".ris" as it is parsed; a longer extension may not fit.
  if (const std::string_view extension = record_format(settings.format).extension();
      series_ && series_file_name(*series_, extension).size() > max_file_name_bytes) {
    throw UsageError(
        message("the series name is too long: NAME{0} may have at most {1} bytes, not {2}",
                {extension, std::to_string(max_file_name_bytes),
                 std::to_string(series_file_name(*series_, extension).size())}));
  }
  settings.site = site_;
  if (!cookie_file_.empty()) {
    // read_cookie_file takes a missing file for "no cookie"; one named on purpose must exist.
    std::error_code unknown;
    if (std::filesystem::status(platform::path_from_utf8(cookie_file_), unknown).type() ==
        std::filesystem::file_type::not_found) {
      throw UsageError(message("the cookie file {0} does not exist", {cookie_file_}));
    }
    try {
      settings.headers = default_headers(read_cookie_file(platform::path_from_utf8(cookie_file_)));
    } catch (const Error& e) {
      throw UsageError(e.what());
    }
  }
  if (const std::optional<std::string> warning =
          cookie_file_warning(cookie_file_in_use(cookie_file_))) {
    settings.cookie_warnings.push_back(*warning);
  }
  return settings;
}

std::filesystem::path cookie_file_in_use(const std::string& given) {
  return given.empty() ? cookie_file_path() : platform::path_from_utf8(given);
}

std::optional<int> parse_command_line(CLI::App& app, const std::vector<std::string>& args,
                                      std::ostream& out, std::ostream& err) {
  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // Help and version are successes; every other parse error is wrong usage, said in the
    // program's own form rather than CLI11's.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success))
      return app.exit(e, out, err);
    err << message_line(app.get_name(), message("{0} (see --help)", {parse_error_words(e)}))
        << std::flush;
    return 2;
  }
  return std::nullopt;
}

std::string message_line(std::string_view program, std::string_view message) {
  return std::string(program) + ": " + visible_controls(message) + "\n";
}

std::string cookie_help_line() {
  return message("The login cookie is read from {0} unless --cookie-file is given.",
                 {platform::utf8_of(cookie_file_path())}) +
         "\n";
}

}  // namespace quorvel
