// What a capture session tells the front end that shows it: plain values, each with the status
// lines every front end shows alike, in the messages' language, text from outside (titles,
// paths, addresses, the site's words) with its control characters escaped. How the lines are laid
// out (eliding, a link on the path, tooltips) is the front end's.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_record.h"
#include "capture/capture_failure.h"
#include "formats/output_format.h"

namespace quorvel {

/// One address the session took for capture, as a list of the session's captures shows it: told
/// when it is queued, when it starts and when it ends, and when it is dropped from the queue.
struct SessionCapture {
  enum class State { waiting, running, written, failed, stopped, dropped };
  unsigned id = 0;      // the session's number for it, which no other capture of the session has
  std::string address;  // as it is captured, escaped
  State state = State::waiting;
  std::string title;           // written: the record's title, escaped; may be empty
  std::filesystem::path file;  // written: the file it went to, absolute
  std::string reason;          // failed: the failure's message, escaped
  std::string outcome;         // the state in the messages' language: "Written", "Failed: WHY", ...
};

/// A capture running, and what waits after it.
struct SessionRunning {
  std::string progress;            // what the capture is doing: "Capturing ADDRESS", "Fetching …"
  std::size_t waiting = 0;         // addresses waiting for it to end
  std::string notice;              // about an address not queued or already waiting; may be empty
  std::vector<std::string> lines;  // the progress, how many wait, the notice
};

/// A record written.
struct SessionResult {
  std::filesystem::path file;  // absolute
  BookRecord record;
  int written = 0;  // records written in this session, less those undone
  // The file, the record's title and its authors, year and ISBN, the count, the warnings, then
  // the failures of captures that ran before it and the addresses dropped.
  std::vector<std::string> lines;
};

/// A capture failed, or an address was refused while nothing ran.
struct SessionFailure {
  CaptureFailure failure;  // its message with control characters escaped
  // capture_failed_line(failure.message), then the failures of captures that ran before it
  // and the addresses dropped.
  std::vector<std::string> lines;
};

/// A capture stopped with nothing written.
struct SessionStopped {
  bool quitting = false;  // stopped because the session is ending
  std::vector<std::string> lines;
};

/// The last record written was taken back.
struct SessionUndone {
  std::filesystem::path file;
  std::string title;
  int written = 0;
  bool file_remains = false;  // false when the record was all the file held and the file is gone
  std::vector<std::string> lines;
};

/// A word that changes nothing: nothing to undo, an undo refused, a cookie not saved, a setting
/// that holds for this run only.
struct SessionNote {
  enum class Kind { nothing_to_undo, cannot_undo, cookie_not_saved, setting_not_kept };
  Kind kind = Kind::nothing_to_undo;
  std::string text;
};

/// Where records go, and what they hold.
struct SessionFolder {
  std::filesystem::path folder;  // as chosen; empty: the working folder
  // The folder the records go to (the working folder when none was chosen) without its last
  // separator, and the series' file: paths as they are, escaped by folder_line.
  std::string shown;
  std::optional<std::string> series_file;   // every record goes into this file, when set
  bool core_fields = false;                 // only the lines every importer takes
  OutputFormat format = OutputFormat::ris;  // the records' form
};

/// The login cookie the captures send.
struct SessionCookie {
  enum class State { visitor, in_use, unusable };
  State state = State::visitor;
  std::filesystem::path file;  // where it comes from; empty when it came with the settings
  std::string problem;         // why the file's cookie cannot be used (unusable), escaped
};

/// The capture's state in words: "Waiting", "Running", "Written", "Failed: REASON", ...
std::string capture_outcome_line(const SessionCapture& capture);
/// "Capture failed: MESSAGE".
std::string capture_failed_line(std::string_view message);
/// The folder line, `shown_folder` being the folder as the front end writes paths.
std::string folder_line(const SessionFolder& folder, std::string_view shown_folder);
/// The cookie line, `shown_file` being the cookie's file as the front end writes paths.
std::string cookie_line(const SessionCookie& cookie, std::string_view shown_file);

/// The front end of a capture session. Called on the session's own thread only (the front end's),
/// never on a capture's.
class SessionView {
 public:
  virtual ~SessionView() = default;

  /// One capture queued, started or ended, before the report of what the session does now.
  virtual void show_capture(const SessionCapture& capture) = 0;
  virtual void show_running(const SessionRunning& running) = 0;
  virtual void show_result(const SessionResult& result) = 0;
  virtual void show_failure(const SessionFailure& failure) = 0;
  virtual void show_stopped(const SessionStopped& stopped) = 0;
  virtual void show_undone(const SessionUndone& undone) = 0;
  virtual void show_note(const SessionNote& note) = 0;
  virtual void show_folder(const SessionFolder& folder) = 0;
  virtual void show_cookie(const SessionCookie& cookie) = 0;
};

}  // namespace quorvel
