// A capture session: the captures a front end asks for, one at a time on a thread of their own,
// the addresses waiting meanwhile, the records written and the last one's undo, the output
// settings and the login cookie. It reports plain values to a SessionView, so that every front
// end shows the same session in the same words; it never touches the view from a capture's
// thread, but hands the capture's news over through `post`.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/capture.h"
#include "capture/capture_failure.h"
#include "capture/capture_thread.h"
#include "capture/session_view.h"
#include "capture/settings_store.h"

namespace quorvel {

class CaptureSession {
 public:
  /// Runs a call on the session's thread later, in the order posted: a queued call of the
  /// front end's event loop. Called from a capture's thread.
  using Post = std::function<void(std::function<void()>)>;
  /// One capture of an address (or ISBN) with the settings and hooks given; runs on a capture's
  /// thread, and must not refer to the session, which a stopped capture may outlive.
  using Capture =
      std::function<CaptureResult(const std::string&, const CaptureSettings&, const CaptureHooks&)>;
  /// Saves the cookie to the file, readable by the user alone; throws Error naming the file.
  using SaveCookie = std::function<void(const std::filesystem::path&, const std::string&)>;

  /// A session that shows itself on `view` and captures with `settings` and `hooks`, their stop
  /// token, progress and before_write being each capture's own.
  CaptureSession(SessionView& view, Post post, CaptureSettings settings = {},
                 CaptureHooks hooks = {});
  /// Stops a running capture; a record being written is finished first. Tells the view nothing.
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  /// capture_address, unless replaced.
  Capture capture;
  /// How the cookie is saved; save_cookie needs it.
  SaveCookie save_cookie_file;

  /// What became of an address submitted.
  struct Submission {
    enum class Answer { started, queued, already_waiting, refused };
    Answer answer = Answer::refused;
    // The line shown under the running capture ("Not queued: WHY", "Already waiting:
    // ADDRESS"); empty when nothing runs or the address was queued.
    std::string notice;
  };
  /// Captures `address` now, or after the running capture and those already waiting; an address
  /// already running or waiting is not queued twice. One that is neither an http(s) address nor
  /// an ISBN is refused at once, without going to the network: shown as a failure when nothing
  /// runs, else as a notice under the running capture. So is every address while the cookie
  /// file holds a cookie that cannot be used (read again first, in case it was mended), as the
  /// command line refuses to run: the pages are not fetched as a visitor's instead.
  Submission submit(std::string_view address);
  /// Stops one thing at a time. While a capture runs, stops it at once, without waiting for a
  /// parse (a record being written is finished first, and then the view is shown its result),
  /// and the next address waiting starts. Called again while that one runs, before another
  /// address is submitted, forgets the addresses still waiting instead, the running capture going
  /// on. Does nothing when nothing runs.
  void stop();
  /// Stops as stop() does before the session ends; the view hears only that a capture was
  /// stopped with nothing written, if one was.
  void quit();
  /// Removes the record this session appended last, while its file still ends with it.
  void undo();
  /// Shows a failure that no capture met: the front end's own, in handling an event.
  void show_failure(const CaptureFailure& failure);

  /// Remembers the output folder, "core fields only" and the records' format in `store` (which
  /// outlives the session) from now on, and takes them from there unless the front end's command
  /// line gave them (`folder_given`, `core_fields_given`, `format_given`) for this run.
  void use_settings(SettingsStore* store, bool folder_given, bool core_fields_given,
                    bool format_given = false);
  /// Sends the records to `folder` from the next capture on, and remembers it.
  void set_folder(const std::filesystem::path& folder);
  /// Writes only the core lines (RecordFields::core), or the whole record, from the next capture
  /// on, and remembers it.
  void set_core_fields(bool on);
  /// Writes the records in `format` from the next capture on, and remembers it.
  void set_format(OutputFormat format);
  /// Fetches with the cookie held in `file` (when it holds one); save_cookie saves to it.
  void use_cookie_file(const std::filesystem::path& file);
  /// The file save_cookie writes: the one in use, else the configured one.
  std::filesystem::path cookie_file_to_save() const;
  /// Saves the cookie that `pasted` gives (cookie_from_text: its value alone, or the Cookie
  /// lines' of a browser's request headers) to cookie_file_to_save() and fetches with it from
  /// the next capture on; empty text is no cookie to save. Text that gives no cookie, or one
  /// that cannot be used, is not saved, and a note says why.
  void save_cookie(const std::string& pasted);

  /// True from the start of a capture until its outcome is shown.
  bool capturing() const { return running_ != nullptr; }
  /// Records appended by this session's captures so far, less those undone.
  int records_written() const { return written_; }
  /// Addresses waiting for the running capture to end, in the order they will be captured.
  std::deque<std::string> waiting() const;
  /// The settings the next capture takes.
  const CaptureSettings& settings() const { return settings_; }
  /// The file the last record went to, while it exists as far as the session knows.
  const std::optional<std::filesystem::path>& last_file() const { return last_file_; }
  /// Where records go and what they hold, as show_folder tells it.
  SessionFolder folder() const;
  /// The cookie's state, as show_cookie tells it.
  SessionCookie cookie() const;

 private:
  /// The last record appended, as long as it can be taken back.
  struct Appended {
    std::filesystem::path file;
    std::string text;
    std::string title;    // escaped
    OutputFormat format;  // the form the file is in
  };

  /// An address waiting its turn, with its number.
  struct Queued {
    unsigned id = 0;
    std::string address;
  };

  std::string address_problem(const std::string& address) const;
  /// Starts `entry`, `notice` shown under its progress.
  void run(const Queued& entry, std::string notice = {});
  /// Starts the next address waiting, if one is, after a capture ended with `outcome`.
  void go_on(const CaptureThread::Outcome& outcome, std::string notice = {});
  /// Forgets the addresses waiting; the running capture goes on.
  void drop_waiting();
  /// Tells the view of `entry` in `state`, `details` giving the title, file or reason.
  void show_capture(const Queued& entry, SessionCapture::State state, SessionCapture details = {});
  /// Tells the view that the running capture failed.
  void show_failed_capture(const CaptureFailure& failure);
  /// Why no capture may run with the cookie file's cookie; empty when one may.
  std::string cookie_refusal();
  /// Refuses a submitted address for `failure`.
  Submission refuse(const CaptureFailure& failure);
  /// Tells the view when a setting could not be kept.
  void remembered(bool kept);
  void show_progress(unsigned number, const std::string& words);
  void finish(unsigned number);
  /// Shows how the capture that ran ended.
  void show_outcome(const CaptureThread::Outcome& outcome);
  void show_result(const CaptureResult& result, const std::vector<std::string>& after);
  void show_failure(CaptureFailure failure, const std::vector<std::string>& after);
  void show_running();
  /// Posts `call` to run on the session's thread, unless the session has gone by then.
  void post_while_alive(std::function<void()> call) const;

  SessionView& view_;
  Post post_;
  CaptureSettings settings_;  // each capture takes its own copy
  CaptureHooks hooks_;
  SettingsStore* store_ = nullptr;
  std::filesystem::path cookie_file_;
  std::string cookie_problem_;
  int written_ = 0;
  unsigned captures_ = 0;   // numbers each capture, so that late news of a stopped one is dropped
  unsigned submitted_ = 0;  // numbers each address taken, for the view's list of captures
  Queued running_capture_;  // the address being captured, with its number
  // The capture that a stop let start: stopping again while it runs drops the addresses waiting.
  unsigned started_by_stop_ = 0;
  std::string progress_;  // what the running capture does, in words
  std::string notice_;    // a word about an address not queued, shown until the next capture
  std::deque<Queued> queue_;
  std::vector<std::string> earlier_failures_;  // of captures that ran while others waited
  std::optional<std::filesystem::path> last_file_;
  std::optional<Appended> undoable_;
  // Held by the session alone; a posted call that finds it gone finds the session gone.
  std::shared_ptr<char> alive_ = std::make_shared<char>();
  std::unique_ptr<CaptureThread> running_;  // last, so that it is stopped first
};

}  // namespace quorvel
