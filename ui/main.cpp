// The program's entry: the capture window and its event loop.
#include <QApplication>
#include <QIcon>

#include <iostream>
#include <string>
#include <vector>

#include "ui/tkurl.h"
#include "ui/window_options.h"

int main(int argc, char* argv[]) {
  // Options first, so that --help and wrong usage answer in a terminal without a display. The
  // toolkit's own options are not taken; its environment variables (QT_QPA_PLATFORM,
  // QT_SCALE_FACTOR, ...) still are.
  const std::vector<std::string> args(argv, argv + argc);
  quorvel::CaptureSetup setup;
  if (const auto status = quorvel::parse_window_args(args, setup, std::cout, std::cerr)) return *status;

  int toolkit_argc = 1;
  QApplication app(toolkit_argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel2ris.svg")));
  // Lets a Wayland desktop match the window to its menu entry, and so to the same icon.
  QApplication::setDesktopFileName(QStringLiteral("quorvel2ris"));
  tkURL window(setup.capture_options(), setup.ris_dir, setup.series);
  window.show();
  return app.exec();
}
