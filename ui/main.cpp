// The program's entry: the capture window and its event loop.
#include <QApplication>
#include <QIcon>

#include "ui/tkurl.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/quorvel2ris.svg")));
  // Lets a Wayland desktop match the window to its menu entry, and so to the same icon.
  QApplication::setDesktopFileName(QStringLiteral("quorvel2ris"));
  tkURL window;
  window.show();
  return app.exec();
}
