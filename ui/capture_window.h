// The capture window: an address field, a status label and the buttons "Clip", "URL" and "Quit",
// with the last capture's actions, the output settings, the login cookie's state and the list of
// this window's captures. A capture runs on a thread of its own, so the window keeps redrawing and
// answering while it lasts; addresses started meanwhile wait their turn.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "capture/capture.h"
#include "capture/capture_session.h"
#include "capture/session_view.h"

class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QTreeWidget;
class QTreeWidgetItem;
class QtSettingsStore;

/// The window is the view of its capture session (quorvel::CaptureSession), which owns the
/// queue, the records written, the undo, the settings and the cookie; the window lays out what
/// the session reports, in the session's words, and turns widgets' signals into the session's
/// calls. The show_* overrides are the session's, in its dialect.
class CaptureWindow : public QWidget, private quorvel::SessionView {
  Q_OBJECT

 public:
  /// Builds the window, hidden, and its session. `settings` say where records go and how
  /// captures fetch; `hooks` how they wait, the session supplying the stop token and the progress
  /// words itself.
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
  bool isCapturing() const { return session_->capturing(); }
  /// Records appended by this window's captures so far, less those undone.
  int recordsWritten() const { return session_->records_written(); }
  /// Addresses waiting for the running capture to end, in the order they will be captured.
  std::deque<QString> waiting() const;
  /// The session the window shows.
  quorvel::CaptureSession& session() { return *session_; }

  /// Remembers the output folder, "core fields only" and the records' format in `settings` from
  /// now on, and takes them from there unless the command line gave them (`folderGiven`,
  /// `coreFieldsGiven`, `formatGiven`) for this run.
  void useSettings(QSettings* settings, bool folderGiven, bool coreFieldsGiven,
                   bool formatGiven = false);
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

 public slots:  // NOLINT(readability-redundant-access-specifiers): "slots" is for moc's eyes
  /// Replaces the field's text with the clipboard's text (the empty text when it holds none),
  /// without the blanks and line breaks around it.
  void pasteAddress();
  /// Captures the field's address, at once or after the captures running and waiting. An empty
  /// field or one that holds neither an http(s) address nor an ISBN fails at once, without going
  /// to the network.
  void startCapture();
  /// Stops one thing at a time, and says so in the label: a running capture at once, without
  /// waiting for a parse, the next address waiting then starting; pressed again while that one
  /// runs, the addresses still waiting. Does nothing when nothing runs. A record being written
  /// is finished first, and then the label says so.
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
  // What the session reports, on the window's thread.
  void show_capture(const quorvel::SessionCapture& capture) override;
  void show_running(const quorvel::SessionRunning& running) override;
  void show_result(const quorvel::SessionResult& result) override;
  void show_failure(const quorvel::SessionFailure& failure) override;
  void show_stopped(const quorvel::SessionStopped& stopped) override;
  void show_undone(const quorvel::SessionUndone& undone) override;
  void show_note(const quorvel::SessionNote& note) override;
  void show_folder(const quorvel::SessionFolder& folder) override;
  void show_cookie(const quorvel::SessionCookie& cookie) override;

  /// Runs what a signal or an event asked for, so that no exception leaves it (Qt cannot carry
  /// one): an Error is shown as the failure it is, anything else as an internal error.
  void guarded(const std::function<void()>& action);
  void renderStatusText();
  void fitWidth();
  void fitHeight();
  /// Shows the Stop button while a capture runs, and only then.
  void showStop(bool running);
  QString fitted(const QString& text) const;
  void openLastFile(bool folder);

  // The widgets in creation order, each with its name as its object name, by which tests find it.
  QLabel* addressLabel;
  QLineEdit* addressEntry;
  QString statusText_;  // set only through setStatusText or the session's news
  QLabel* statusLabel;
  QPushButton* openFileButton;
  QPushButton* openFolderButton;
  QPushButton* undoButton;
  QLabel* folderLine;
  QPushButton* folderButton;
  QCheckBox* coreFieldsBox;
  QLabel* formatLabel;
  QComboBox* formatBox;  // the records' format, one item an OutputFormat, in their order
  QLabel* cookieLine;
  QPushButton* cookieButton;
  QWidget* buttonRow;
  QPushButton* clipButton;
  QPushButton* captureButton;
  QPushButton* stopButton;
  QPushButton* quitButton;
  QTreeWidget* captureList;  // this window's captures, one row each, by the session's numbers

  int minimumTextWidth_ = 0;
  int minimumStatusHeight_ = 0;
  int textWidth_ = 0;
  bool statusShowsResult_ = false;
  QString resultLink_;                                // the folder the result's path links to
  std::map<unsigned, QTreeWidgetItem*> captureRows_;  // captureList's rows by capture number
  std::unique_ptr<QtSettingsStore> settingsStore_;
  std::unique_ptr<quorvel::CaptureSession> session_;  // last, so that it goes first
};
