// The capture window: an address field, a status label and the buttons "Clip", "URL" and "Quit".
// A capture runs on a worker thread, so the window keeps redrawing and answering while it lasts.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <thread>

#include "book/book_info.h"

class QLabel;
class QLineEdit;
class QPushButton;

class tkURL : public QObject {
  Q_OBJECT

 public:
  /// Builds the window, hidden. `options` rule how captures fetch and wait; the window supplies
  /// the stop token itself.
  explicit tkURL(quorvel::CaptureOptions options = {});
  /// Stops a running capture and waits for it; a record being written is finished first.
  ~tkURL() override;

  void show();
  /// Sets the label's text.
  void setCwd(const QString& text);
  /// True from a press of "URL" until its capture has ended and its outcome is shown.
  bool isCapturing() const;

  // The widgets in creation order; public so that tests can drive them.
  QWidget top;
  QLineEdit* entry;
  QString cwd;  // set only through setCwd, which keeps the label in step
  QLabel* label;
  QWidget* frame;
  QPushButton* bClip;
  QPushButton* bUrl;
  QPushButton* bQuit;

 public slots:
  /// Replaces the field's text with the clipboard's text (the empty text when it holds none).
  void entryClip();
  /// Starts a capture of the field's whole text into the working directory.
  void getEntry();
  /// Stops a running capture, waits for it, then ends the event loop.
  void quit();

 private:
  void showOutcome(const QString& text);
  void stopCapture();

  quorvel::CaptureOptions options_;
  std::jthread worker_;
};
