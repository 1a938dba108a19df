#include "record_file/record_file.h"

#include <algorithm>
#include <optional>
#include <random>
#include <system_error>

#include "platform/platform.h"
#include "text/translation.h"

namespace quorvel {
namespace {

constexpr std::chrono::milliseconds lock_poll{50};

// Waits for the exclusive lock in short steps rather than blocking in flock, so that the wait
// is bounded and a test can run it without real time passing.
void lock_file(platform::AppendFile& file, const std::string& path, const Waiter& wait) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    const platform::AppendFile::Lock lock = file.try_lock();
    // File systems without locks (some network mounts) get the unlocked append of old.
    if (lock != platform::AppendFile::Lock::held_elsewhere) return;
    // Up to ten seconds pass here; the user is told whom for, rather than "writing".
    if (waited.count() == 0 && wait.tell)
      wait.tell(message("waiting for another program writing {0}", {path}));
    // Nothing is written yet, so a stop here loses nothing; an injected sleep need not throw.
    if (wait.stop.stop_requested()) throw Cancelled();
    if (waited >= lock_wait_limit) {
      throw RecordFileError(
          message("another capture has kept {0} locked for {1} seconds; nothing was "
                  "written. Try again when it has finished",
                  {path, std::to_string(lock_wait_limit.count() / 1000)}));
    }
    const auto step = std::min(lock_poll, lock_wait_limit - waited);
    wait.wait(step);
    waited += step;
  }
}

// The open file as the formats read it; a failed read fails the write.
FileText text_of(const platform::AppendFile& file, std::size_t size, const std::string& path) {
  return FileText(
      [&file, path](char* bytes, std::size_t count, std::uint64_t offset) {
        try {
          return file.read_at(bytes, count, offset);
        } catch (const std::system_error& e) {
          throw RecordFileError(message("cannot read {0}: {1}", {path, e.code().message()}));
        }
      },
      size);
}

// What the end of a file needs before the next record goes after it.
struct TailRepair {
  std::size_t cut = std::string::npos;  // where a torn record of the form begins
  std::string lead;                     // line feeds to write before the record
  std::size_t unfinished_line = 0;      // the line where text that is no record begins; 0: none
};

// The line feeds that start the next record on its own line after an empty one, given that
// the text before it ends with `feeds` line feeds.
std::string lead_after_record(std::size_t feeds) {
  return std::string(feeds >= 2 ? 0 : 2 - feeds, '\n');
}

// Whatever comes after the last whole record is looked at. Nothing but line feeds: the record
// is whole, perhaps short of the closing empty line, which the next record's lead gives back.
// Text that can be the beginning of a record of the form is one a kill or a power cut tore: it
// goes. Anything else is someone's own and stays as it is.
TailRepair examine_tail(const FileText& file, const RecordFormat& format) {
  TailRepair repair;
  std::size_t after_end = 0;  // where the text after the last record's end line begins
  const std::size_t record_end = format.last_record_end(file);
  if (record_end != std::string::npos) {
    if (record_end >= file.size()) {
      repair.lead = lead_after_record(0);
      return repair;
    }
    after_end = record_end + 1;
  }
  const std::size_t text = file.find_first_not_of("\n", after_end);
  // The line feeds the text before `text` ends with: the end line's own and any after it.
  const std::size_t text_or_end = text == std::string::npos ? file.size() : text;
  const std::size_t feeds = record_end == std::string::npos ? 2 : text_or_end - after_end + 1;
  if (text == std::string::npos) {
    repair.lead = lead_after_record(feeds);
    return repair;
  }
  const bool ends_with_line_feed = file.read(file.size() - 1, 1) == "\n";
  if (file.find_first_not_of(" \t\r\n", text) == std::string::npos) {
    repair.lead = ends_with_line_feed ? "" : "\n";
    return repair;
  }
  if (format.begins_own_record(file, text)) {
    repair.cut = text;
    repair.lead = text == 0 ? "" : lead_after_record(feeds);
    return repair;
  }
  repair.unfinished_line = file.line_feeds_before(text) + 1;
  repair.lead = ends_with_line_feed ? "" : "\n";
  return repair;
}

bool holds_same_work(const FileText& file, const RecordFormat& format,
                     const FormattedRecord& record) {
  return std::any_of(record.same_work.begin(), record.same_work.end(),
                     [&](const RecordKey& key) { return format.holds_key(file, key); });
}

std::string folder_of(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  return platform::utf8_of(parent.empty() ? std::filesystem::current_path() : parent);
}

[[noreturn]] void throw_not_regular(const std::string& path) {
  throw RecordFileError(message("{0} is not a regular file; nothing was written", {path}));
}

// A file that cannot be opened is most often a folder that cannot be written (or is missing);
// the message names that folder and says what to do.
[[noreturn]] void throw_open_failure(const std::filesystem::path& file, std::error_code error) {
  const std::string path = platform::utf8_of(file);
  // A folder in the file's place; a pipe without a reader, opened for writing only.
  if (error == std::errc::is_a_directory || error == std::errc::no_such_device_or_address) {
    throw_not_regular(path);
  }
  std::error_code ignored;
  const bool file_exists = std::filesystem::exists(file, ignored);
  if (!file_exists &&
      (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
       error == std::errc::operation_not_permitted)) {
    throw RecordFileError(
        message("cannot create {0}: the folder {1} cannot be written ({2}); choose "
                "another folder (with -o DIR on the command line)",
                {path, folder_of(file), error.message()}));
  }
  // A link whose target's folder is missing: the output folder itself is there.
  if (!file_exists && error == std::errc::no_such_file_or_directory &&
      std::filesystem::is_symlink(file, ignored)) {
    const std::filesystem::path target = std::filesystem::read_symlink(file, ignored);
    throw RecordFileError(
        message("cannot create {0}: it is a link to {1}, whose folder does not exist; create "
                "that folder or remove the link",
                {path, platform::utf8_of(target)}));
  }
  if (!file_exists && error == std::errc::no_such_file_or_directory) {
    throw RecordFileError(
        message("cannot create {0}: the folder {1} does not exist; create it or "
                "choose another folder",
                {path, folder_of(file)}));
  }
  throw RecordFileError(message("cannot open {0} for appending: {1}", {path, error.message()}));
}

platform::AppendFile::Facts facts_of(const platform::AppendFile& file, const std::string& path) {
  try {
    return file.facts();
  } catch (const std::system_error& e) {
    throw RecordFileError(message("cannot examine {0}: {1}", {path, e.code().message()}));
  }
}

// Undoes what a failed write did to the file: a file it created goes (no empty file is left
// behind), any other is cut back to `size`, so that a file never holds half a record for the
// next import to stumble over. The lock makes sure that length is still the right one.
[[nodiscard]] std::error_code roll_back(platform::AppendFile& file,
                                        const std::filesystem::path& path, bool ours,
                                        std::uint64_t size) {
  std::error_code undone;
  if (ours) {
    std::filesystem::remove(path, undone);
  } else {
    undone = file.truncate(size);
  }
  return undone;
}

[[noreturn]] void roll_back_and_throw(platform::AppendFile& file, const std::filesystem::path& path,
                                      bool ours, std::uint64_t size, const std::string& failure) {
  if (const std::error_code undone = roll_back(file, path, ours, size)) {
    throw RecordFileError(message("{0}; the partly written record could not be removed: {1}",
                                  {failure, undone.message()}));
  }
  throw RecordFileError(message("{0}; nothing was written", {failure}));
}

// Success is reported only once the record would outlast a crash or a power cut: the file, and
// the folder that names it when it is new. Throws, the write rolled back, when it cannot be.
void save_to_disk(platform::AppendFile& file, const std::filesystem::path& path, bool fresh,
                  bool ours, std::uint64_t size) {
  if (const std::error_code sync = file.sync()) {
    roll_back_and_throw(
        file, path, ours, size,
        message("cannot save {0} to the disk: {1}", {platform::utf8_of(path), sync.message()}));
  }
  if (fresh) {
    const std::string folder = folder_of(path);
    if (const std::error_code sync = platform::sync_folder(platform::path_from_utf8(folder))) {
      roll_back_and_throw(
          file, path, ours, size,
          message("cannot save the folder {0} to the disk: {1}", {folder, sync.message()}));
    }
  }
}

// Keeps the bytes of `content` from `from` on in a new file beside `file`, synced with its folder,
// before they are cut away: a tail that looks torn may be a reader's own edit. Returns that
// file; throws RecordFileError, with nothing kept, when it cannot.
std::filesystem::path keep_cut_text(const FileText& content, std::size_t from,
                                    const std::filesystem::path& file, const std::string& path) {
  const auto now = std::chrono::system_clock::now();
  // A name that is taken stays as it is: the file is opened, found not new, and left alone.
  constexpr int attempts = 100;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    std::filesystem::path kept =
        file.parent_path() / platform::path_from_utf8(torn_record_kept_name(file, now, attempt));
    const std::string kept_name = platform::utf8_of(kept);
    const auto fail = [&](const std::string& why) {
      throw RecordFileError(message(
          "cannot keep the unfinished record at the end of {0} in {1}: {2}; nothing was written",
          {path, kept_name, why}));
    };
    platform::AppendFile copy{kept};
    if (!copy.is_open()) fail(copy.error().message());
    if (!copy.created()) continue;
    std::error_code error;
    content.each_piece(from, [&](std::string_view piece) {
      error = copy.append(piece);
      return !error;
    });
    if (!error) error = copy.sync();
    if (!error) error = platform::sync_folder(platform::path_from_utf8(folder_of(kept)));
    if (error) {
      std::error_code ignored;
      std::filesystem::remove(kept, ignored);
      fail(error.message());
    }
    return kept;
  }
  throw RecordFileError(
      message("cannot keep the unfinished record at the end of {0}: {1} files of that name "
              "beside it exist already; nothing was written",
              {path, std::to_string(attempts)}));
}

// The part of append_record that runs under the lock, with the end signals held.
AppendedRecord append_locked(platform::AppendFile& file, const std::filesystem::path& file_path,
                             const RecordFormat& format, const FormattedRecord& given) {
  const std::string path = platform::utf8_of(file_path);
  AppendedRecord result;
  // Only now, under the lock, is the size one that no other writer will change.
  platform::AppendFile::Facts before = facts_of(file, path);
  // A file that is empty under the lock was made by this call or one that has not written
  // yet; its name in the folder may not be on the disk yet either.
  const bool fresh = before.size == 0;
  const bool ours = file.created() && fresh;
  std::string lead;
  FormattedRecord record = given;
  if (file.readable() && !fresh) {
    FileText content = text_of(file, static_cast<std::size_t>(before.size), path);
    const TailRepair repair = examine_tail(content, format);
    if (repair.cut != std::string::npos) {
      result.torn_record_kept = keep_cut_text(content, repair.cut, file_path, path);
      if (const std::error_code error = file.truncate(repair.cut)) {
        throw RecordFileError(message("cannot remove an unfinished record at the end of {0}: {1}",
                                      {path, error.message()}));
      }
      before.size = repair.cut;
      content.cut_to(repair.cut);
      result.torn_record_removed = true;
    }
    result.unfinished_line = repair.unfinished_line;
    lead = repair.lead;
    format.fit_to_file(content, record);
    result.already_in_file = holds_same_work(content, format, record);
  }

  result.bytes = lead + record.text;
  if (const std::error_code error = file.append(result.bytes)) {
    roll_back_and_throw(file, file_path, ours, before.size,
                        message("cannot write {0}: {1}", {path, error.message()}));
  }
  save_to_disk(file, file_path, fresh, ours, before.size);
  return result;
}

// A name beside `file` for its next version, hidden, and unlike any other writer's.
std::filesystem::path new_version_path(const std::filesystem::path& file) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return file.parent_path() / platform::path_from_utf8("." + platform::utf8_of(file.filename()) +
                                                       ".new-" + std::to_string(random()));
}

// Puts `text` in `file`'s place whole or not at all: written to a new file beside it, saved to
// the disk, then renamed over it, so that a reader or a kill never meets half of it. On a
// failure the new file goes, and so does `file` when `remove_on_failure` (an empty file this
// capture created); throws RecordFileError.
void replace_file(const std::filesystem::path& file, std::string_view text,
                  bool remove_on_failure) {
  const std::string path = platform::utf8_of(file);
  std::filesystem::path next = new_version_path(file);
  std::optional<platform::AppendFile> written;
  for (int tries = 0; tries < 3 && !(written && written->created()); ++tries) {
    if (written) next = new_version_path(file);
    written.emplace(next);
    if (!written->is_open()) throw_open_failure(next, written->error());
  }
  const auto fail = [&](const std::string& failure) {
    written.reset();
    std::error_code ignored;
    std::filesystem::remove(next, ignored);
    if (remove_on_failure) std::filesystem::remove(file, ignored);
    throw RecordFileError(message("{0}; nothing was written", {failure}));
  };
  if (!written->created()) fail(message("cannot create {0}", {platform::utf8_of(next)}));
  if (const std::error_code error = written->append(text)) {
    fail(message("cannot write {0}: {1}", {path, error.message()}));
  }
  if (const std::error_code sync = written->sync()) {
    fail(message("cannot save {0} to the disk: {1}", {path, sync.message()}));
  }
  // The new version keeps the old one's permissions (a file kept private stays so).
  std::error_code unknown;
  const std::filesystem::file_status old_status = std::filesystem::status(file, unknown);
  if (!unknown) std::filesystem::permissions(next, old_status.permissions(), unknown);
  written.reset();
  std::error_code renamed;
  std::filesystem::rename(next, file, renamed);
  if (renamed)
    fail(message("cannot replace {0} with its new version: {1}", {path, renamed.message()}));
  const std::string folder = folder_of(file);
  if (const std::error_code sync = platform::sync_folder(platform::path_from_utf8(folder))) {
    throw RecordFileError(
        message("cannot save the folder {0} to the disk: {1}", {folder, sync.message()}));
  }
}

// What append_record does, under the lock, for a form that rewrites its whole file. The lock
// is on the file the rename replaces: a writer that waited for it finds the path naming another
// file once it has it, and opens that one again (append_record), so no two writers ever work
// from the same old text, and no lock file is left beside the user's records.
AppendedRecord rewrite_locked(platform::AppendFile& file, const std::filesystem::path& file_path,
                              const RecordFormat& format, FormattedRecord record) {
  const std::string path = platform::utf8_of(file_path);
  const platform::AppendFile::Facts before = facts_of(file, path);
  const bool fresh = before.size == 0;
  if (!fresh && !file.readable()) {
    throw RecordFileError(
        message("{0}; nothing was written", {message("cannot read {0}", {path})}));
  }
  const FileText content = text_of(file, static_cast<std::size_t>(before.size), path);
  AppendedRecord result;
  format.fit_to_file(content, record);
  result.already_in_file = !fresh && holds_same_work(content, format, record);
  RewrittenFile rewritten;
  try {
    rewritten = format.with_record(content, record);
  } catch (const RecordFileError& e) {
    throw RecordFileError(message("{0}: {1}", {path, e.what()}));
  }
  replace_file(file_path, rewritten.text, file.created() && fresh);
  result.bytes = std::move(rewritten.record);
  return result;
}

// remove_appended_record for a form that rewrites its file, the lock taken.
std::string remove_rewritten_record(const platform::AppendFile& opened,
                                    const std::filesystem::path& file, const RecordFormat& format,
                                    std::string_view record) {
  const std::string name = platform::utf8_of(file);
  std::string changed = message(
      "{0} was changed after the capture: it no longer ends with the record it appended", {name});
  if (!opened.named_by(file)) return changed;
  try {
    const FileText content = text_of(opened, static_cast<std::size_t>(opened.facts().size), name);
    const std::optional<std::string> rest = format.without_record(content, record);
    if (!rest) return changed;
    std::error_code error;
    if (rest->empty()) {
      std::filesystem::remove(file, error);
      if (error) return message("cannot shorten {0}: {1}", {name, error.message()});
    } else {
      replace_file(file, *rest, false);
    }
  } catch (const RecordFileError& e) {
    return e.what();
  } catch (const std::system_error& e) {
    return message("cannot read {0}: {1}", {name, e.code().message()});
  }
  return {};
}

}  // namespace

std::string torn_record_kept_name(const std::filesystem::path& file,
                                  std::chrono::system_clock::time_point when, int attempt) {
  const auto day = std::chrono::floor<std::chrono::days>(when);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss time{std::chrono::floor<std::chrono::seconds>(when - day)};
  const auto two = [](long long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  std::string name =
      platform::utf8_of(file.filename()) + ".cut-" + std::to_string(static_cast<int>(date.year())) +
      two(static_cast<unsigned>(date.month())) + two(static_cast<unsigned>(date.day())) + "-" +
      two(time.hours().count()) + two(time.minutes().count()) + two(time.seconds().count());
  if (attempt > 1) name += "-" + std::to_string(attempt);
  return name;
}

AppendedRecord append_record(const std::filesystem::path& file, const RecordFormat& format,
                             const FormattedRecord& record, const Waiter& wait) {
  const std::string path = platform::utf8_of(file);
  // A writer whose write failed removes the file it created, perhaps while this one waited
  // for its lock; what this one then wrote would go into a file no folder holds. So it opens
  // the file again, a few times at most.
  // A form that rewrites its file replaces it at every write, so a writer waits out the others
  // one rename at a time.
  const int opens = format.rewrites_whole_file() ? 50 : 3;
  for (int open = 1;; ++open) {
    // A pipe would take the record and lose it or, once full, stop the program for good; a
    // device such as /dev/null swallows it. Refused before the open, which may have effects on
    // a device, and again after it, in case the path changed in between.
    if (platform::path_kind(file) == platform::PathKind::other) throw_not_regular(path);
    // Declared before the file so that it is released after the file is closed: a signal then
    // finds the record whole and the lock given back. It starts holding only once the lock is
    // taken, so that Ctrl-C still ends a wait for another writer's lock at once.
    std::optional<platform::EndSignalHold> hold_signals;
    platform::AppendFile opened{file};
    if (!opened.is_open()) throw_open_failure(file, opened.error());
    if (!facts_of(opened, path).regular) throw_not_regular(path);
    lock_file(opened, path, wait);
    if (!opened.named_by(file)) {
      if (open < opens) continue;
      throw RecordFileError(
          message("{0} was removed or replaced while this capture waited for it; "
                  "nothing was written. Try again",
                  {path}));
    }
    hold_signals.emplace();
    if (format.rewrites_whole_file()) return rewrite_locked(opened, file, format, record);
    return append_locked(opened, file, format, record);
  }
}

std::string remove_appended_record(const std::filesystem::path& file, const RecordFormat& format,
                                   std::string_view record) {
  const std::string name = platform::utf8_of(file);
  std::error_code error;
  // Opening for appending would create a file that is gone.
  if (!std::filesystem::is_regular_file(file, error)) {
    return message("{0} no longer exists", {name});
  }
  platform::AppendFile opened(file);
  if (!opened.is_open()) return message("cannot open {0}: {1}", {name, opened.error().message()});
  if (!opened.readable()) return message("cannot read {0}", {name});
  switch (opened.try_lock()) {
    case platform::AppendFile::Lock::held_elsewhere:
      return message("another capture is writing to {0}; try again in a moment", {name});
    case platform::AppendFile::Lock::taken:
    case platform::AppendFile::Lock::unsupported:
      break;
  }
  if (format.rewrites_whole_file()) return remove_rewritten_record(opened, file, format, record);
  try {
    const std::uint64_t size = opened.facts().size;
    std::string tail(record.size(), '\0');
    const bool ends_with_record =
        size >= record.size() &&
        opened.read_at(tail.data(), tail.size(), size - record.size()) == tail.size() &&
        tail == record;
    if (!ends_with_record) {
      return message(
          "{0} was changed after the capture: it no longer ends with the record it appended",
          {name});
    }
    if (const std::error_code cut = opened.truncate(size - record.size())) {
      return message("cannot shorten {0}: {1}", {name, cut.message()});
    }
    // A file left empty holds nothing to import: most often the capture created it.
    if (size == record.size()) std::filesystem::remove(file, error);
  } catch (const std::system_error& e) {
    return message("cannot read {0}: {1}", {name, e.code().message()});
  }
  return {};
}

}  // namespace quorvel
