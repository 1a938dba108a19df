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

  if (const std::optional<int> status = parse_command_line(app, args, out, err)) return status;
  try {
    setup = capture_args.setup();
  } catch (const UsageError& e) {
    err << message_line(program, e.what());
    return 2;
  }
  return std::nullopt;
}

}  // namespace quorvel
