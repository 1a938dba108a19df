// The program's entry: the capture window and its event loop.
#include <QApplication>
#include <QIcon>

#include <iostream>
#include <string>
#include <vector>

#include "ui/tkurl.h"
#include "ui/window_options.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel2ris.svg")));
  // Lets a Wayland desktop match the window to its menu entry, and so to the same icon.
  QApplication::setDesktopFileName(QStringLiteral("quorvel2ris"));
  // The toolkit has taken its own options out of argv.
  const std::vector<std::string> args(argv, argv + argc);
  quorvel::CaptureSetup setup;
  if (const auto status = quorvel::parse_window_args(args, setup, std::cout, std::cerr)) return *status;
  tkURL window(setup.capture_options(), setup.ris_dir, setup.series);
  window.show();
  return app.exec();
}
