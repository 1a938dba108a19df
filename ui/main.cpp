// The program's entry: the capture window and its event loop.
#include <QApplication>

#include "ui/tkurl.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  tkURL window;
  window.show();
  return app.exec();
}
