// The program's entry: the capture window and its event loop.
#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QSettings>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "capture/capture_thread.h"
#include "fetch/default_headers.h"
#include "platform/platform.h"
#include "text/translation.h"
#include "ui/capture_window.h"
#include "ui/startup_error.h"
#include "ui/window_language.h"
#include "ui/window_options.h"

namespace {

/// Ends the program by the end signal that came, if one did.
void endIfSignalled(const quorvel::platform::EndSignalNotice& endSignals) {
  if (const auto signal = endSignals.received(); signal != quorvel::platform::EndSignal::none)
    quorvel::platform::EndSignalNotice::end_by(signal);
}

}  // namespace

int main(int argc, char* argv[]) {
  quorvel::start_translation(quorvel::locale_folder_for(quorvel::platform::program_folder()));
  // The window holds the user's login from the first cookie it reads or is given: a core dump, or
  // a debugger that another program of the same user attaches, must not be able to carry it off.
  quorvel::platform::forbid_memory_inspection();
  // Before any thread starts: an interrupt, terminate or hang-up becomes a press of Quit, so that
  // a record being written is finished first.
  quorvel::platform::EndSignalNotice endSignals;
  // The window's texts in the language gettext has chosen for the core's messages; loaded before
  // the options, whose --help has a line of the window's own.
  WindowTranslation language(windowLanguages());

  // Options first, so that --help and wrong usage answer in a terminal without a display. The
  // toolkit's own options are not taken; its environment variables (QT_QPA_PLATFORM,
  // QT_SCALE_FACTOR, ...) still are.
  const std::vector<std::string> args(argv, argv + argc);
  quorvel::WindowArgs start;
  std::ostringstream problem;
  int toolkit_argc = 1;
  if (const auto status = quorvel::parse_window_args(args, start, std::cout, problem, &language)) {
    std::cerr << problem.str();
    if (*status != 0 && startupErrorNeedsDialog()) {
      QApplication app(toolkit_argc, argv);
      language.install();
      // An end signal closes the dialog as its Close button would, and then ends the program.
      endSignals.call_on_signal([&app] {
        QMetaObject::invokeMethod(
            &app, [] { QApplication::closeAllWindows(); }, Qt::QueuedConnection);
      });
      showStartupError(QString::fromStdString(problem.str()).trimmed());
      endSignals.call_on_signal({});
      endIfSignalled(endSignals);
    }
    return *status;
  }

  QApplication app(toolkit_argc, argv);
  language.install();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel2ris.svg")));
  // Lets a Wayland desktop match the window to its menu entry, and so to the same icon.
  QApplication::setDesktopFileName(QStringLiteral("quorvel2ris"));
  const std::filesystem::path cookie = quorvel::cookie_file_in_use(start.cookie_file);
  // Beside the configured cookie, in the program's own settings folder.
  QSettings settings(QString::fromStdU16String(
                         (quorvel::cookie_file_path().parent_path() / "window.conf").u16string()),
                     QSettings::IniFormat);
  CaptureWindow window(start.settings);
  window.useSettings(&settings, !start.settings.folder.empty(), start.settings.core_fields,
                     start.settings.format != quorvel::OutputFormat::ris);
  window.useCookieFile(cookie);
  endSignals.call_on_signal([&window] {
    QMetaObject::invokeMethod(
        &window, [&window] { window.quit(); }, Qt::QueuedConnection);
  });
  window.show();
  for (const std::string& address : start.addresses)
    window.captureAddress(QString::fromStdString(address));
  const int status = QApplication::exec();
  endSignals.call_on_signal({});

  std::cout.flush();
  std::cerr.flush();
  // Whoever sent the signal learns that it ended the program, once the record is whole.
  endIfSignalled(endSignals);
  // A stopped capture may still be inside a parse, which nothing interrupts and nothing needs.
  if (quorvel::CaptureThread::still_running() > 0) std::_Exit(status);
  return status;
}
