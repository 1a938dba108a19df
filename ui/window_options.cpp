/*
 * Turns the window program's arguments into a WindowArgs, combining the options of CaptureArgs
 * with a list of addresses and the window's own help texts. Everything is registered with one
 * CLI::App, then parsed, then read back, and that order has to stay. A returned status means that
 * the window must not open.
 */
#include "ui/window_options.h"

#include <CLI/CLI.hpp>
#include <QtGlobal>
#include <ostream>

#include "ui/window_language.h"

namespace quorvel {

std::optional<int> parse_window_args(const std::vector<std::string>& args, WindowArgs& window,
                                     std::ostream& out, std::ostream& err,
                                     const WindowTranslation* language) {
  const std::string program = "quorvel2ris-gui";
  // Read before there is an application, so from the translation itself rather than with tr().
  const auto text = [language](const char* source) {
    return language ? language->text("WindowOptions", source).toStdString() : std::string(source);
  };
  CLI::App app(text(QT_TRANSLATE_NOOP("WindowOptions",
                                      "The capture window: paste a book page's "
                                      "address with Clip, capture it with URL.")),
               program);
  // Has to precede the lookup of --output-dir, because get_option() throws for an option not yet
  // added.
  const CaptureArgs capture_args(app);
  // Without -o the window takes the folder it remembers, which the command line has not.
  app.get_option("--output-dir")
      ->description(text(QT_TRANSLATE_NOOP("WindowOptions",
                                           "Folder for the .ris files (default: the folder last "
                                           "chosen in the window, else the working folder); must "
                                           "exist")));
  // Bound by reference, so parsing fills window.addresses directly.
  app.add_option("ADDRESS", window.addresses,
                 text(QT_TRANSLATE_NOOP("WindowOptions",
                                        "Book pages (addresses or ISBNs) to capture "
                                        "as the window opens, one after another")));
  app.footer(cookie_help_line());

  if (const std::optional<int> status = parse_command_line(app, args, out, err)) return status;
  try {
    // Values that parsed can still be refused here, which counts as wrong usage too.
    window.settings = capture_args.settings();
  } catch (const UsageError& e) {
    err << message_line(program, e.what());
    return 2;
  }
  window.cookie_file = app.get_option("--cookie-file")->as<std::string>();
  return std::nullopt;
}

}  // namespace quorvel
