#include "ui/window_options.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace quorvel {

std::optional<int> parse_window_args(const std::vector<std::string>& args, CaptureSetup& setup,
                                     std::ostream& out, std::ostream& err) {
  const std::string program = "quorvel2ris-gui";
  CLI::App app("The capture window: paste a book page's address with Clip, capture it with URL.",
               program);
  const CaptureArgs capture_args(app);
  app.footer(cookie_help_line());

  std::vector<const char*> argv;
  argv.reserve(args.size());
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    setup = capture_args.setup();
  } catch (const CLI::ParseError& e) {
    // Help is a success; every other parse error is wrong usage.
    return app.exit(e, out, err) == 0 ? 0 : 2;
  } catch (const UsageError& e) {
    err << program << ": " << e.what() << '\n';
    return 2;
  }
  return std::nullopt;
}

}  // namespace quorvel
