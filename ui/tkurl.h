// The capture window: an address field, a status label and the buttons "Clip", "URL" and "Quit".
// A capture runs on a worker thread, so the window keeps redrawing and answering while it lasts.
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "book/book_info.h"
#include "ui/capture_thread.h"

class QLabel;
class QLineEdit;
class QPushButton;

class tkURL : public QObject {
  Q_OBJECT

 public:
  /// Builds the window, hidden. `options` rule how captures fetch and wait; the window supplies
  /// the stop token and the progress words itself. Records go to `risDir` (a folder prefix
  /// ending in its separator; "" for the working folder), into `series`.ris when that is given.
  explicit tkURL(quorvel::CaptureOptions options = {}, std::string risDir = {},
                 std::optional<std::string> series = std::nullopt);
  /// Stops a running capture; a record being written is finished first.
  ~tkURL() override;

  void show();
  /// Sets the label's text: long words are shortened in the middle to fit the window's width,
  /// and then the whole text is in the label's tooltip.
  void setCwd(const QString& text);
  /// True from a press of "URL" until its capture has ended and its outcome is shown.
  bool isCapturing() const;
  /// Records appended by this window's captures so far.
  int recordsWritten() const { return written_; }

  // The widgets in creation order; public so that tests can drive them.
  QWidget top;
  QLineEdit* entry;
  QString cwd;  // the label's whole text, set only through setCwd or a capture's outcome
  QLabel* label;
  QWidget* frame;
  QPushButton* bClip;
  QPushButton* bUrl;
  QPushButton* bQuit;

  /// Opens a folder in the desktop's file manager when the path in the label is clicked.
  std::function<void(const QUrl&)> openFolder;
  /// Captures an address (or ISBN) with the options given, on a capture's own thread: the
  /// capture of quorvel::book_info into the window's folder and series. It must not refer to
  /// the window, which a stopped capture may outlive.
  std::function<quorvel::CaptureResult(const std::string&, const quorvel::CaptureOptions&)> capture;

 public slots:
  /// Replaces the field's text with the clipboard's text (the empty text when it holds none),
  /// without the blanks and line breaks around it.
  void entryClip();
  /// Starts a capture of the field's address. An empty field or one that holds no http(s)
  /// address fails at once, in the label, without going to the network.
  void getEntry();
  /// Stops a running capture at once, without waiting for a parse, and says so in the label; does
  /// nothing otherwise. A record being written is finished first, and then the label says so.
  void stopCapture();
  /// Stops a running capture as stopCapture does, then ends the event loop.
  void quit();

 private:
  void showProgress(unsigned number, const QString& words);
  void finishCapture(unsigned number);
  void showOutcome(const CaptureThread::Outcome& outcome);
  void showResult(const quorvel::CaptureResult& result);
  void showFailure(const QString& message);
  QString fitted(const QString& text) const;

  quorvel::CaptureOptions options_;
  std::string risDir_;
  std::optional<std::string> series_;
  int textWidth_ = 0;
  int written_ = 0;
  unsigned captures_ = 0;  // numbers each capture, so that late news of a stopped one is dropped
  std::unique_ptr<CaptureThread> running_;
};
