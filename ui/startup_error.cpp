#include "ui/startup_error.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

#include "platform/platform.h"
#include "text/translation.h"

bool startupErrorNeedsDialog() {
  if (quorvel::platform::standard_error_is_terminal()) return false;
  // Without a display the toolkit could not start at all; the offscreen one has no one to see.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return false;
  return quorvel::platform::graphical_display_present();
}

void showStartupError(const QString& message) {
  // Advice for a terminal, "(see --help)", means nothing under a menu entry. It comes in the
  // messages' language.
  const QString advice = QString::fromStdString(quorvel::message("{0} (see --help)", {""}));
  QStringList lines = message.split(QLatin1Char('\n'));
  for (QString& line : lines) {
    if (line.endsWith(advice)) line.chop(advice.size());
  }
  QMessageBox box(QMessageBox::Critical, QStringLiteral("quorvel2ris"),
                  QCoreApplication::translate(
                      "StartupError", "The window cannot start with the options it was given."),
                  QMessageBox::Close);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(lines.join(QLatin1Char('\n')).trimmed());
  // A message box is as narrow as its shortest words allow; a path reads better on one line.
  box.setStyleSheet(QStringLiteral(
      "QLabel#qt_msgbox_label, QLabel#qt_msgbox_informativelabel { min-width: 28em; }"));
  box.exec();
}
