// The program's entry: the capture window and its event loop.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "text/translation.h"
#include "ui/capture_thread.h"
#include "ui/tkurl.h"
#include "ui/window_options.h"

int main(int argc, char* argv[]) {
  quorvel::start_translation(quorvel::locale_folder_for(quorvel::platform::program_folder()));
  // Before any thread starts: an interrupt, terminate or hang-up becomes a press of Quit, so that
  // a record being written is finished first.
  quorvel::platform::EndSignalPipe endSignals;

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
  QSocketNotifier endSignal(endSignals.read_end(), QSocketNotifier::Read);
  QObject::connect(&endSignal, &QSocketNotifier::activated, &window, [&] {
    endSignals.take_signal();
    window.quit();
  });
  window.show();
  const int status = QApplication::exec();

  std::cout.flush();
  std::cerr.flush();
  // Whoever sent the signal learns that it ended the program, once the record is whole.
  if (const int signal = endSignals.take_signal()) quorvel::platform::EndSignalPipe::end_by(signal);
  // A stopped capture may still be inside a parse, which nothing interrupts and nothing needs.
  if (CaptureThread::stillRunning() > 0) std::_Exit(status);
  return status;
}
