#include "ui/window_options.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace quorvel {

std::optional<int> parse_window_args(const std::vector<std::string>& args, WindowArgs& window,
                                     std::ostream& out, std::ostream& err) {
  const std::string program = "quorvel2ris-gui";
  CLI::App app("The capture window: paste a book page's address with Clip, capture it with URL.",
               program);
  const CaptureArgs capture_args(app);
  app.add_option("ADDRESS", window.addresses,
                 "Book pages (addresses or ISBNs) to capture as the window opens, one after another");
  app.footer(cookie_help_line());

  if (const std::optional<int> status = parse_command_line(app, args, out, err)) return status;
  try {
    window.setup = capture_args.setup();
  } catch (const UsageError& e) {
    err << message_line(program, e.what());
    return 2;
  }
  window.cookie_file = app.get_option("--cookie-file")->as<std::string>();
  return std::nullopt;
}

}  // namespace quorvel
