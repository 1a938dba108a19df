#include "ui/window_options.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <ostream>

#include "fetch/quorvel_header.h"

namespace quorvel {

CaptureOptions WindowSetup::capture_options() const {
  CaptureOptions options;
  if (headers) options.headers = &*headers;
  options.timeout = timeout;
  options.more_fields = more_fields;
  return options;
}

std::optional<int> parse_window_args(const std::vector<std::string>& args, WindowSetup& setup,
                                     std::ostream& out, std::ostream& err) {
  const std::string program = "quorvel2ris-gui";
  CLI::App app("The capture window: paste a book page's address with Clip, capture it with URL.",
               program);
  std::string output_dir;
  std::string cookie_file;
  app.add_option("-o,--output-dir", output_dir,
                 "Folder for the .ris files (default: the working folder); must exist")
      ->type_name("DIR")
      ->check(CLI::Validator(CLI::ExistingDirectory).description(""));
  app.add_option("-s,--series", setup.series, "Collect every record into NAME.ris")->type_name("NAME");
  app.add_option("--cookie-file", cookie_file, "The cookie file to use instead of the configured one")
      ->type_name("FILE")
      ->check(CLI::Validator(CLI::ExistingFile).description(""));
  app.add_option("--timeout", setup.timeout, "Limit of each network wait, in seconds")
      ->type_name("SECONDS")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_flag("--more-fields", setup.more_fields,
               "Also write the page count, original title, address and catalogue (SP, OP, UR, DP)");
  app.footer("The login cookie is read from " + cookie_file_path().string() +
             " unless --cookie-file is given.\n");

  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    if (!cookie_file.empty()) setup.headers = make_quorvel_header(read_cookie_file(cookie_file));
  } catch (const CLI::ParseError& e) {
    return app.exit(e, out, err) == 0 ? 0 : 2;
  } catch (const std::exception& e) {
    err << program << ": " << e.what() << '\n';
    return 2;
  }
  // The capture wants a prefix that already ends with its separator.
  if (!output_dir.empty()) setup.ris_dir = (std::filesystem::path(output_dir) / "").string();
  return std::nullopt;
}

}  // namespace quorvel
