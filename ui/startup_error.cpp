#include "ui/startup_error.h"

#include <QMessageBox>

#include "platform/platform.h"

bool startupErrorNeedsDialog() {
  if (quorvel::platform::standard_error_is_terminal()) return false;
  // Without a display the toolkit could not start at all; the offscreen one has no one to see.
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (platform == "offscreen" || platform == "minimal") return false;
  return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

void showStartupError(const QString& message) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("quorvel2ris"),
                  QStringLiteral("The window cannot start."), QMessageBox::Close);
  box.setTextFormat(Qt::PlainText);
  box.setInformativeText(message);
  box.exec();
}
