#include "capture/capture_session.h"

#include <algorithm>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "base/error.h"
#include "fetch/default_headers.h"
#include "formats/output_format.h"
#include "platform/platform.h"
#include "record_file/record_file.h"
#include "ris/ris_write.h"
#include "text/ascii.h"
#include "text/translation.h"
#include "text/utf8.h"
#include "text/visible_controls.h"

namespace quorvel {

namespace {

constexpr std::string_view folder_key = "folder";
// A key of its own: "moreFields", which older versions kept, asked for the lines that every
// record now holds, so neither of its values asks for fewer, and it is left unread.
constexpr std::string_view core_fields_key = "coreFieldsOnly";
constexpr std::string_view format_key = "format";
// How many authors the summary names before it counts the rest.
constexpr std::size_t summary_authors = 2;
// The year is the first four characters of the date, as the record's PY line holds it.
constexpr std::size_t year_characters = 4;

std::string capitalized(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

std::string count_line(int records) {
  const auto count = static_cast<unsigned long>(records);
  return plural_message("{0} record written by this window", "{0} records written by this window",
                        count, {std::to_string(records)});
}

/// The first `count` characters of `text`.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < count && end < text.size(); ++i) end = utf8_next(text, end);
  return text.substr(0, end);
}

/// Two lines that let the reader see at once whether the right book was captured: its title,
/// then its first authors, year and ISBN.
std::vector<std::string> record_summary(const BookRecord& record) {
  std::vector<std::string> facts;
  if (!record.authors.empty()) {
    std::string authors;
    for (std::size_t i = 0; i < record.authors.size() && i < summary_authors; ++i) {
      // TRANSLATORS: between authors' names.
      if (i > 0) authors += translated(", ");
      authors += visible_controls(record.authors[i]);
    }
    if (record.authors.size() > summary_authors) {
      const std::size_t unnamed = record.authors.size() - summary_authors;
      // TRANSLATORS: the authors named, then how many are not.
      authors = plural_message("{0} and {1} more", "{0} and {1} more", unnamed,
                               {authors, std::to_string(unnamed)});
    }
    facts.push_back(std::move(authors));
  }
  if (const std::string year(first_characters(visible_controls(record.date), year_characters));
      !year.empty()) {
    facts.push_back(year);
  }
  if (!record.isbn.empty()) facts.push_back("ISBN " + visible_controls(record.isbn));
  std::string joined;
  for (const std::string& fact : facts) joined += (joined.empty() ? "" : " · ") + fact;
  const std::string title = visible_controls(record.title);
  return {title.empty() ? translated("(no title)") : title,
          facts.empty() ? translated("no author, year or ISBN on the page") : joined};
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string capture_outcome_line(const SessionCapture& capture) {
  switch (capture.state) {
    case SessionCapture::State::waiting:
      // TRANSLATORS: this and the next five: a capture's state in the window's list of captures.
      return translated("Waiting");
    case SessionCapture::State::running:
      return translated("Running");
    case SessionCapture::State::written:
      return translated("Written");
    case SessionCapture::State::failed:
      return message("Failed: {0}", {capture.reason});
    case SessionCapture::State::stopped:
      return translated("Stopped; nothing was written");
    case SessionCapture::State::dropped:
      return translated("Dropped from the queue");
  }
  return {};
}

std::string capture_failed_line(std::string_view message) {
  return quorvel::message("Capture failed: {0}", {message});
}

std::string folder_line(const SessionFolder& folder, std::string_view shown_folder) {
  const std::string shown = visible_controls(shown_folder);
  if (folder.series_file) {
    return message("Folder: {0}, every record into {1}",
                   {shown, visible_controls(*folder.series_file)});
  }
  return message("Folder: {0}", {shown});
}

std::string cookie_line(const SessionCookie& cookie, std::string_view shown_file) {
  switch (cookie.state) {
    case SessionCookie::State::unusable:
      return message("No cookie: {0}", {cookie.problem});
    case SessionCookie::State::in_use:
      return message("Cookie: {0}", {cookie.file.empty() ? std::string(translated("in use"))
                                                         : visible_controls(shown_file)});
    case SessionCookie::State::visitor:
      break;
  }
  return translated("No cookie: pages are fetched as a visitor");
}

CaptureSession::CaptureSession(SessionView& view, Post post, CaptureSettings settings,
                               CaptureHooks hooks)
    : capture(capture_address),
      view_(view),
      post_(std::move(post)),
      settings_(std::move(settings)),
      hooks_(std::move(hooks)) {}

CaptureSession::~CaptureSession() { running_.reset(); }

void CaptureSession::post_while_alive(std::function<void()> call) const {
  post_([alive = std::weak_ptr<char>(alive_), call = std::move(call)] {
    if (alive.lock()) call();
  });
}

std::string CaptureSession::address_problem(const std::string& address) const {
  if (address.empty()) {
    return translated(
        "the address field is empty: copy a book page's address in the browser and press Clip");
  }
  try {
    web_address(address, settings_.site);
  } catch (const AddressError& e) {
    return visible_controls(e.what());
  }
  return {};
}

std::string CaptureSession::cookie_refusal() {
  // The file may have been mended since it was read.
  if (!cookie_problem_.empty()) use_cookie_file(cookie_file_);
  if (cookie_problem_.empty()) return {};
  // Fetched without it, a page could differ from the one the reader expects, unsaid.
  return message("{0}; no page is fetched until a fresh cookie is saved", {cookie_problem_});
}

CaptureSession::Submission CaptureSession::refuse(const CaptureFailure& failure) {
  if (!capturing()) {
    show_failure(failure, {});
    return {Submission::Answer::refused, {}};
  }
  notice_ = message("Not queued: {0}", {failure.message});
  show_running();
  return {Submission::Answer::refused, notice_};
}

CaptureSession::Submission CaptureSession::submit(std::string_view address) {
  using Answer = Submission::Answer;
  // Addresses copied from a browser or a text often bring a line break, blanks or the words
  // around them along: the address is what is queued and shown.
  const std::string trimmed = pasted_address(address);
  // A second stop drops the addresses waiting only right after the first.
  started_by_stop_ = 0;
  if (std::string problem = address_problem(trimmed); !problem.empty())
    return refuse({FailureKind::address, 0, std::move(problem)});
  if (std::string problem = cookie_refusal(); !problem.empty())
    return refuse({FailureKind::cookie, 0, std::move(problem)});
  if (!capturing()) {
    earlier_failures_.clear();
    run({++submitted_, trimmed});
    return {Answer::started, {}};
  }
  // Each address is captured once, however often it is submitted while others run.
  if (trimmed == running_capture_.address ||
      std::any_of(queue_.begin(), queue_.end(),
                  [&trimmed](const Queued& waiting) { return waiting.address == trimmed; })) {
    notice_ = message("Already waiting: {0}", {trimmed});
    show_running();
    return {Answer::already_waiting, notice_};
  }
  queue_.push_back({++submitted_, trimmed});
  notice_.clear();
  show_capture(queue_.back(), SessionCapture::State::waiting);
  show_running();
  return {Answer::queued, {}};
}

std::deque<std::string> CaptureSession::waiting() const {
  std::deque<std::string> addresses;
  for (const Queued& waiting : queue_) addresses.push_back(waiting.address);
  return addresses;
}

void CaptureSession::show_capture(const Queued& entry, SessionCapture::State state,
                                  SessionCapture details) {
  details.id = entry.id;
  details.address = visible_controls(entry.address);
  details.state = state;
  details.outcome = capture_outcome_line(details);
  view_.show_capture(details);
}

void CaptureSession::run(const Queued& entry, std::string notice) {
  running_capture_ = entry;
  const std::string& address = entry.address;
  notice_ = std::move(notice);
  progress_ = message("Capturing {0}", {address});
  show_capture(entry, SessionCapture::State::running);
  show_running();
  const unsigned number = ++captures_;
  // The capture thread tells these only until it is stopped, and it is stopped before the
  // session goes; what it posted meanwhile finds the session gone and does nothing.
  auto progress = [this, number](const std::string& words) {
    post_while_alive([this, number, words] { show_progress(number, words); });
  };
  auto done = [this, number] { post_while_alive([this, number] { finish(number); }); };
  // The settings are copied here: the folder, the cookie and the extra fields may change while
  // the capture runs.
  running_ = std::make_unique<CaptureThread>(
      [capture = capture, address, settings = settings_](const CaptureHooks& how) {
        return capture(address, settings, how);
      },
      hooks_, std::move(progress), std::move(done));
}

void CaptureSession::stop() {
  if (!capturing()) return;
  if (!queue_.empty() && captures_ == started_by_stop_) {
    drop_waiting();
    return;
  }
  // The fetch and the pauses end at once and a parse is left to end alone; a record already
  // being written is finished whole, and then the outcome says so.
  const CaptureThread::Outcome outcome = running_->stop();
  running_.reset();
  std::string notice = outcome.stopped
                           ? message("Stopped {0}; Esc again drops the addresses waiting",
                                     {running_capture_.address})
                           : translated("Esc again drops the addresses waiting");
  show_outcome(outcome);
  const bool next = !queue_.empty();
  go_on(outcome, std::move(notice));
  if (next) started_by_stop_ = captures_;
}

void CaptureSession::drop_waiting() {
  std::deque<Queued> dropped;
  dropped.swap(queue_);
  started_by_stop_ = 0;
  for (const Queued& entry : dropped) show_capture(entry, SessionCapture::State::dropped);
  notice_ = plural_message("{0} waiting address dropped", "{0} waiting addresses dropped",
                           dropped.size(), {std::to_string(dropped.size())});
  show_running();
}

void CaptureSession::quit() {
  queue_.clear();
  if (!capturing()) return;
  const CaptureThread::Outcome outcome = running_->stop();
  running_.reset();
  running_capture_ = {};
  if (outcome.stopped) {
    view_.show_stopped({true, {translated("Capture stopped; nothing was written")}});
  }
}

void CaptureSession::show_progress(unsigned number, const std::string& words) {
  if (number != captures_ || !capturing()) return;
  progress_ = capitalized(visible_controls(words));
  show_running();
}

void CaptureSession::show_running() {
  SessionRunning running{progress_, queue_.size(), notice_, {progress_}};
  if (!queue_.empty()) {
    running.lines.push_back(plural_message("{0} more address waiting", "{0} more addresses waiting",
                                           queue_.size(), {std::to_string(queue_.size())}));
  }
  if (!notice_.empty()) running.lines.push_back(notice_);
  view_.show_running(running);
}

void CaptureSession::finish(unsigned number) {
  // A capture stopped has shown its outcome already.
  if (number != captures_ || !capturing()) return;
  // The capture thread posts this as its last act, so the wait is immediate.
  const CaptureThread::Outcome outcome = running_->finish();
  running_.reset();
  show_outcome(outcome);
  go_on(outcome);
}

void CaptureSession::go_on(const CaptureThread::Outcome& outcome, std::string notice) {
  running_capture_ = {};
  if (queue_.empty()) return;
  // A failure would be overwritten by the next capture's progress; the last outcome lists it.
  if (outcome.failure) earlier_failures_.push_back(visible_controls(outcome.failure->message));
  const Queued next = queue_.front();
  queue_.pop_front();
  run(next, std::move(notice));
}

void CaptureSession::show_failed_capture(const CaptureFailure& failure) {
  SessionCapture failed;
  failed.reason = visible_controls(failure.message);
  show_capture(running_capture_, SessionCapture::State::failed, std::move(failed));
}

void CaptureSession::show_outcome(const CaptureThread::Outcome& outcome) {
  // Under the outcome: the captures that failed while others waited, once none waits.
  std::vector<std::string> after;
  if (queue_.empty()) {
    for (const std::string& failure : earlier_failures_)
      after.push_back(message("Earlier capture failed: {0}", {failure}));
  }
  if (outcome.result) {
    // The record is written; a fault in showing it must not keep the queue from going on.
    try {
      show_result(*outcome.result, after);
    } catch (...) {
      const CaptureFailure failure = current_failure();
      show_failed_capture(failure);
      show_failure(failure, after);
    }
  } else if (outcome.failure) {
    show_failed_capture(*outcome.failure);
    show_failure(*outcome.failure, after);
  } else {
    show_capture(running_capture_, SessionCapture::State::stopped);
    std::vector<std::string> lines{translated("Capture stopped; nothing was written")};
    lines.insert(lines.end(), after.begin(), after.end());
    view_.show_stopped({false, std::move(lines)});
  }
}

void CaptureSession::show_result(const CaptureResult& result,
                                 const std::vector<std::string>& after) {
  ++written_;
  const std::filesystem::path file = std::filesystem::absolute(result.path);
  last_file_ = file;
  undoable_ =
      Appended{file, result.record_text, visible_controls(result.record.title), result.format};
  SessionCapture written;
  written.title = undoable_->title;
  written.file = file;
  show_capture(running_capture_, SessionCapture::State::written, std::move(written));
  // A file name holds no control character, but the folder chosen might.
  std::vector<std::string> lines{visible_controls(platform::utf8_of(file))};
  for (std::string& line : record_summary(result.record)) lines.push_back(std::move(line));
  lines.push_back(count_line(written_));
  for (const std::string& warning : result.warnings)
    lines.push_back(message("Warning: {0}", {visible_controls(warning)}));
  lines.insert(lines.end(), after.begin(), after.end());
  view_.show_result({file, result.record, written_, std::move(lines)});
}

void CaptureSession::show_failure(const CaptureFailure& failure) { show_failure(failure, {}); }

void CaptureSession::show_failure(CaptureFailure failure, const std::vector<std::string>& after) {
  failure.message = visible_controls(failure.message);
  std::vector<std::string> lines{capture_failed_line(failure.message)};
  lines.insert(lines.end(), after.begin(), after.end());
  view_.show_failure({std::move(failure), std::move(lines)});
}

void CaptureSession::undo() {
  if (!undoable_) {
    view_.show_note({SessionNote::Kind::nothing_to_undo,
                     translated("Nothing to undo: this window has appended no record since it "
                                "started or since the last undo")});
    return;
  }
  const std::string path = visible_controls(platform::utf8_of(undoable_->file));
  if (const std::string problem = remove_appended_record(
          undoable_->file, record_format(undoable_->format), undoable_->text);
      !problem.empty()) {
    view_.show_note({SessionNote::Kind::cannot_undo,
                     message("Cannot undo the last capture: {0}", {visible_controls(problem)})});
    return;
  }
  --written_;
  const Appended undone = std::move(*undoable_);
  undoable_.reset();
  std::error_code gone;
  const bool remains = std::filesystem::exists(undone.file, gone);
  if (!remains) last_file_.reset();
  view_.show_undone({undone.file, undone.title, written_, remains,
                     split_lines(message("Removed the record of “{0}” from\n{1}\n{2}",
                                         {undone.title, path, count_line(written_)}))});
}

SessionFolder CaptureSession::folder() const {
  std::error_code unknown;
  std::string shown = settings_.folder.empty()
                          ? platform::utf8_of(std::filesystem::current_path(unknown))
                          : platform::utf8_of(settings_.folder / "");
  if (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  std::optional<std::string> series_file;
  if (settings_.series) {
    series_file = series_file_name(*settings_.series, record_format(settings_.format).extension());
  }
  return {settings_.folder, std::move(shown), std::move(series_file), settings_.core_fields,
          settings_.format};
}

void CaptureSession::use_settings(SettingsStore* store, bool folder_given, bool core_fields_given,
                                  bool format_given) {
  store_ = store;
  if (!folder_given) {
    if (const std::optional<std::string> folder = store_->text(folder_key);
        folder && !folder->empty()) {
      settings_.folder = platform::path_from_utf8(*folder);
    }
  }
  // A value from the command line is for this run only: it is shown, not remembered.
  settings_.core_fields = core_fields_given || store_->flag(core_fields_key, false);
  if (!format_given) {
    // A name of no format (from a newer version, or edited by hand) leaves the default.
    if (const std::optional<std::string> name = store_->text(format_key)) {
      settings_.format = output_format_named(*name).value_or(settings_.format);
    }
  }
  view_.show_folder(folder());
}

void CaptureSession::remembered(bool kept) {
  if (kept) return;
  // Otherwise the next start would quietly go back to the old choice.
  view_.show_note(
      {SessionNote::Kind::setting_not_kept,
       message("The choice holds until the window closes but cannot be kept: {0} cannot be "
               "written",
               {visible_controls(store_->place())})});
}

void CaptureSession::set_folder(const std::filesystem::path& folder) {
  settings_.folder = folder;
  view_.show_folder(this->folder());
  if (store_) remembered(store_->set_text(folder_key, platform::utf8_of(folder)));
}

void CaptureSession::set_core_fields(bool on) {
  settings_.core_fields = on;
  if (store_) remembered(store_->set_flag(core_fields_key, on));
}

void CaptureSession::set_format(OutputFormat format) {
  settings_.format = format;
  view_.show_folder(folder());
  if (store_) remembered(store_->set_text(format_key, std::string(output_format_name(format))));
}

SessionCookie CaptureSession::cookie() const {
  if (!cookie_problem_.empty())
    return {SessionCookie::State::unusable, cookie_file_, cookie_problem_};
  if (holds_cookie(settings_.headers)) return {SessionCookie::State::in_use, cookie_file_, {}};
  return {SessionCookie::State::visitor, cookie_file_, {}};
}

void CaptureSession::use_cookie_file(const std::filesystem::path& file) {
  cookie_file_ = file;
  cookie_problem_.clear();
  std::optional<std::string> cookie;
  try {
    cookie = read_cookie_file(file);
  } catch (...) {
    cookie_problem_ = visible_controls(current_failure().message);
  }
  settings_.headers = default_headers(cookie);
  // Told with every capture that sends this cookie, as on the command line.
  settings_.cookie_warnings.clear();
  if (const std::optional<std::string> warning = cookie_file_warning(file))
    settings_.cookie_warnings.push_back(*warning);
  view_.show_cookie(this->cookie());
}

std::filesystem::path CaptureSession::cookie_file_to_save() const {
  return cookie_file_.empty() ? cookie_file_path() : cookie_file_;
}

void CaptureSession::save_cookie(const std::string& pasted) {
  if (pasted.empty()) return;
  const auto not_saved = [this](const std::string& why) {
    view_.show_note({SessionNote::Kind::cookie_not_saved,
                     message("The cookie was not saved: {0}", {visible_controls(why)})});
  };
  const std::filesystem::path file = cookie_file_to_save();
  try {
    // Judged as the file will be read, so that what is saved is what the captures send, and
    // text that is no cookie leaves the cookie saved before in place.
    const std::optional<std::string> cookie = cookie_from_text(pasted);
    if (!cookie) {
      not_saved(translated("it holds no cookie value"));
      return;
    }
    save_cookie_file(file, *cookie);
  } catch (...) {
    not_saved(current_failure().message);
    return;
  }
  use_cookie_file(file);
}

}  // namespace quorvel
