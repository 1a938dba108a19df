// The capture window: an address field, a status label and the buttons "Clip", "URL" and "Quit",
// with the last capture's actions, the output settings and the login cookie's state.
// A capture runs on a thread of its own, so the window keeps redrawing and answering while it
// lasts; addresses started meanwhile wait their turn.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture.h"
#include "ui/capture_thread.h"

class QCheckBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

class CaptureWindow : public QWidget {
  Q_OBJECT

 public:
  /// Builds the window, hidden. `settings` say where records go and how captures fetch; `hooks`
  /// how they wait, the window supplying the stop token and the progress words itself.
  explicit CaptureWindow(quorvel::CaptureSettings settings = {}, quorvel::CaptureHooks hooks = {});
  /// Stops a running capture; a record being written is finished first.
  ~CaptureWindow() override;

  /// Shows the window with the keyboard's focus in it, or hides it.
  void setVisible(bool visible) override;
  /// Sets the status label's text: long words are shortened in the middle to fit the window's
  /// width, and then the whole text is in the label's tooltip.
  void setStatusText(const QString& text);
  /// The status label's whole text: what a capture does or did, or why it failed.
  const QString& statusText() const { return statusText_; }
  /// True from the start of a capture until its outcome is shown.
  bool isCapturing() const;
  /// Records appended by this window's captures so far, less those undone.
  int recordsWritten() const { return written_; }
  /// Addresses waiting for the running capture to end, in the order they will be captured.
  const std::deque<QString>& waiting() const { return queue_; }

  /// Remembers the output folder and "more fields" in `settings` from now on, and takes them from
  /// there unless the command line gave them (`folderGiven`, `moreFieldsGiven`) for this run.
  void useSettings(QSettings* settings, bool folderGiven, bool moreFieldsGiven);
  /// Fetches with the cookie held in `file` (when it holds one) and names it in the cookie line;
  /// "Set cookie…" saves to it.
  void useCookieFile(const std::filesystem::path& file);
  /// Captures `address` now, or after the running capture and those already waiting.
  void captureAddress(const QString& address);

  /// Hands a file or folder to the desktop: "Open file", "Open folder", a click on the path.
  std::function<void(const QUrl&)> openUrl;
  /// Asks for a folder, starting at the given one; the empty text when the user cancels.
  std::function<QString(const QString&)> chooseFolder;
  /// Asks for the login cookie, to be saved to the given file; nothing when the user cancels.
  std::function<std::optional<QString>(const std::filesystem::path&)> askCookie;
  /// Captures an address (or ISBN) with the settings and hooks given, on a capture's own thread:
  /// quorvel::capture_address. It must not refer to the window, which a stopped capture may
  /// outlive.
  std::function<quorvel::CaptureResult(const std::string&, const quorvel::CaptureSettings&,
                                       const quorvel::CaptureHooks&)>
      capture;

 public slots:  // NOLINT(readability-redundant-access-specifiers): "slots" is for moc's eyes
  /// Replaces the field's text with the clipboard's text (the empty text when it holds none),
  /// without the blanks and line breaks around it.
  void pasteAddress();
  /// Captures the field's address, at once or after the captures running and waiting. An empty
  /// field or one that holds neither an http(s) address nor an ISBN fails at once, without going
  /// to the network.
  void startCapture();
  /// Stops a running capture at once, without waiting for a parse, forgets the addresses
  /// waiting, and says so in the label; does nothing otherwise. A record being written is
  /// finished first, and then the label says so.
  void stopCapture();
  /// Stops a running capture as stopCapture does, forgets the addresses waiting, then ends the
  /// event loop.
  void quit();
  /// Removes the record this window appended last, while its file still ends with it.
  void undoLastCapture();
  /// Lets the user choose the output folder.
  void chooseOutputFolder();
  /// Lets the user paste the login cookie and saves it.
  void setCookie();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  /// The last record appended, as long as it can be taken back.
  struct Appended {
    std::filesystem::path file;
    std::string text;
    QString title;
  };

  /// Runs what a signal or an event asked for, so that no exception leaves it (Qt cannot carry
  /// one): an Error is shown as the failure it is, anything else as an internal error.
  void guarded(const std::function<void()>& action);
  /// Starts capturing `address` at once, on a capture thread of its own.
  void runCapture(const QString& url);
  void showProgress(unsigned number, const QString& words);
  void showRunning();
  void finishCapture(unsigned number);
  void showOutcome(const CaptureThread::Outcome& outcome);
  void showResult(const quorvel::CaptureResult& result);
  void showFailure(QString message);
  void addLines(const QStringList& lines);
  void renderStatusText();
  void fitHeight();
  QString fitted(const QString& text) const;
  void setOutputFolder(const QString& folder);
  void showFolder();
  void showCookie(const QString& problem = {});
  void openLastFile(bool folder);

  // The widgets in creation order, each with its name as its object name, by which tests find it.
  QLabel* addressLabel;
  QLineEdit* addressEntry;
  QString statusText_;  // set only through setStatusText or a capture's outcome
  QLabel* statusLabel;
  QPushButton* openFileButton;
  QPushButton* openFolderButton;
  QPushButton* undoButton;
  QLabel* folderLine;
  QPushButton* folderButton;
  QCheckBox* moreFieldsBox;
  QLabel* cookieLine;
  QPushButton* cookieButton;
  QWidget* buttonRow;
  QPushButton* clipButton;
  QPushButton* captureButton;
  QPushButton* quitButton;

  quorvel::CaptureSettings captureSettings_;  // each capture takes its own copy
  quorvel::CaptureHooks hooks_;
  QSettings* settings_ = nullptr;
  std::filesystem::path cookieFile_;
  int minimumTextWidth_ = 0;
  int minimumStatusHeight_ = 0;
  int textWidth_ = 0;
  int written_ = 0;
  unsigned captures_ = 0;   // numbers each capture, so that late news of a stopped one is dropped
  QString runningAddress_;  // the address being captured
  QString progress_;        // what the running capture does, in words
  QString notice_;          // a word about an address not queued, shown until the next capture
  std::deque<QString> queue_;
  QStringList earlierFailures_;  // of captures that ran while others waited, for the final outcome
  bool statusShowsResult_ = false;
  QString resultLink_;  // the folder the result's path links to
  std::optional<std::filesystem::path> lastFile_;
  std::optional<Appended> undoable_;
  std::unique_ptr<CaptureThread> running_;
};
