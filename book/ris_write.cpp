#include "book/ris_write.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "book/ris_name.h"
#include "platform/platform.h"
#include "text/cjk.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// Every value goes on its tag's own line: importers read the lines after a tag's line each in
// their own way (some join them with blanks, some drop them, some refuse the file), and a
// continuation line could be read as a tag of its own. Empty lines are left out, as importers
// would turn them into empty keywords and fields.
void append_line(std::string& out, std::string_view tag, std::string_view value) {
  const std::string line = one_line(value);
  if (line.empty()) return;
  out.append(tag);
  out.append("  - ");
  out.append(line);
  out += '\n';
}

// The year is the first four characters, not bytes: a date written in Chinese keeps whole characters.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t seen = 0; pos < text.size() && seen < count; ++seen) pos = utf8_next(text, pos);
  return text.substr(0, pos);
}

bool refused_in_file_name(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte == 0x7F) return true;
  return std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
}

// The title with its subtitle, as a catalogue shows them: "黄金时代：时代三部曲",
// "Wang in Love and Bondage: Three Novellas by Wang Xiaobo".
std::string full_title(const book_info_dict& record) {
  std::string title = one_line(record.title);
  const std::string subtitle = one_line(record.subtitle);
  if (subtitle.empty()) return title;
  if (title.empty()) return subtitle;
  title += ends_with_cjk(title) || begins_with_cjk(subtitle) ? "\uFF1A" : ": ";
  return title + subtitle;
}

// The book's language where its script tells it, for styles that choose their words by it
// (Chinese styles write "等" where others write "et al."); empty where it does not.
std::string_view language_code(const book_info_dict& record) {
  const auto any_holds = [&](bool (*test)(char32_t)) {
    return holds_character(record.title, test) || holds_character(record.subtitle, test) ||
           holds_character(record.publisher, test);
  };
  if (any_holds(is_kana)) return "ja";
  if (any_holds(is_han)) return "zh";
  return {};
}

constexpr std::string_view ris_extension = ".ris";

std::filesystem::path path_from_utf8(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

constexpr std::chrono::milliseconds lock_poll{50};

// Waits for the exclusive lock in short steps rather than blocking in flock, so that the wait
// is bounded and a test can run it without real time passing.
void lock_file(platform::AppendFile& file, const std::string& path, const LockWait& wait) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    const platform::AppendFile::Lock lock = file.try_lock();
    // File systems without locks (some network mounts) get the unlocked append of old.
    if (lock != platform::AppendFile::Lock::held_elsewhere) return;
    // Nothing is written yet, so a stop here loses nothing; an injected sleep need not throw.
    if (wait.stop.stop_requested()) throw FetchCancelled();
    if (waited >= wait.limit) {
      throw RisWriteError("another capture has kept " + path + " locked for " +
                          std::to_string(wait.limit.count() / 1000) +
                          " seconds; nothing was written. Try again when it has finished");
    }
    const auto step = std::min(lock_poll, wait.limit - waited);
    if (wait.sleep) {
      wait.sleep(step, wait.stop);
    } else {
      interruptible_sleep(step, wait.stop);
    }
    waited += step;
  }
}

// The file as the writer looks at it: in pieces of 64 KiB, so that a file of any size is
// searched without being held in memory whole, and the one buffer is small enough for the
// allocator to reuse (fresh pages of memory cost their first touch at every capture).
class FileView {
 public:
  FileView(const platform::AppendFile& file, std::size_t size, const std::string& path)
      : file_(file), size_(size), path_(path) {}

  std::size_t size() const { return size_; }
  /// Follows the file cut back to `size` bytes.
  void cut_to(std::size_t size) { size_ = size; }

  /// The bytes in [from, from + count), cut short at the end of the file.
  std::string read(std::size_t from, std::size_t count) const {
    std::string bytes;
    append(bytes, from, count);
    return bytes;
  }

  /// Where `needle` first occurs at or after `from`, or npos.
  std::size_t find(std::string_view needle, std::size_t from = 0) const {
    const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
    std::string text;  // the end of the piece before, where a match may begin, then the piece
    text.reserve(piece + needle.size());
    for (std::size_t at = from; at < size_; at += piece) {
      const std::size_t carried = text.size();
      append(text, at, piece);
      const auto hit = std::search(text.begin(), text.end(), searcher);
      if (hit != text.end()) return at - carried + static_cast<std::size_t>(hit - text.begin());
      text.erase(0, text.size() - std::min(text.size(), needle.size() - 1));
    }
    return std::string::npos;
  }

  /// Where `needle` last occurs, or npos.
  std::size_t rfind(std::string_view needle) const {
    std::string carry;  // the start of the piece after, where a match may end
    for (std::size_t end = size_; end > 0;) {
      const std::size_t start = end > piece ? end - piece : 0;
      const std::string text = read(start, end - start) + carry;
      if (const std::size_t hit = text.rfind(needle); hit != std::string::npos) return start + hit;
      carry = text.substr(0, std::min(text.size(), needle.size() - 1));
      end = start;
    }
    return std::string::npos;
  }

 private:
  // Appends the bytes in [from, from + count) to `bytes`, cut short at the end of the file.
  void append(std::string& bytes, std::size_t from, std::size_t count) const {
    count = from < size_ ? std::min(count, size_ - from) : 0;
    const std::size_t old_size = bytes.size();
    bytes.resize(old_size + count);
    try {
      bytes.resize(old_size + file_.read_at(bytes.data() + old_size, count, from));
    } catch (const std::system_error& e) {
      throw RisWriteError("cannot read " + path_ + ": " + e.code().message());
    }
  }

  static constexpr std::size_t piece = std::size_t{64} << 10;
  const platform::AppendFile& file_;
  std::size_t size_;
  const std::string& path_;
};

// How format_ris_record opens and closes a record, and so what the torn-tail search looks for.
constexpr std::string_view record_start = "TY  - BOOK\n";
constexpr std::string_view record_end = "ER  - \n\n";

// Where a record this program started and never finished begins, or npos. Such a tail follows
// the last whole record (or is all there is), begins with the record's first line (or a piece
// of it), and ends no record itself: its only end line may be the very last line, when the cut
// fell before the closing empty line. Anything else is the user's and is never touched.
std::size_t torn_tail_start(const FileView& file) {
  std::size_t start = 0;
  if (const std::size_t last_end = file.rfind(std::string("\n").append(record_end));
      last_end != std::string::npos) {
    start = last_end + 1 + record_end.size();
  } else if (file.read(0, record_end.size()) == record_end) {
    start = record_end.size();
  }
  if (start >= file.size()) return std::string::npos;
  const std::string head = file.read(start, record_start.size());
  if (head.size() < record_start.size()) {
    return record_start.starts_with(head) ? start : std::string::npos;
  }
  if (head != record_start) return std::string::npos;
  // A torn record holds an end line only when the cut fell inside that line or just after it,
  // before the closing empty line.
  constexpr std::string_view end_line = "ER  - \n";
  const std::size_t found = file.find("\nER  -", start);
  if (found != std::string::npos &&
      (file.size() - found - 1 > end_line.size() ||
       !end_line.starts_with(file.read(found + 1, end_line.size())))) {
    return std::string::npos;
  }
  return start;
}

// The record's line for `tag` as written, between the line feeds that end the line before it
// and itself, so that it matches whole lines only.
std::string written_line(std::string_view tag, std::string_view value) {
  std::string line = "\n";
  append_line(line, tag, value);
  return line;
}

bool holds_line(const FileView& file, const std::string& line) {
  // `line` begins with a line feed so that it matches at a line's start only; the file's first
  // line has none before it.
  const std::string_view first_line = std::string_view(line).substr(1);
  return file.read(0, first_line.size()) == first_line || file.find(line) != std::string::npos;
}

// Whether the file holds a record of the same book: one with its ISBN or, for a book without
// one, with its title, alone or with the subtitle as --more-fields writes it.
bool holds_same_book(const FileView& file, const book_info_dict& record) {
  if (!one_line(record.isbn).empty()) return holds_line(file, written_line("SN", record.isbn));
  for (const std::string& title : {record.title, full_title(record)}) {
    if (!one_line(title).empty() && holds_line(file, written_line("TI", title))) return true;
  }
  return false;
}

std::string folder_of(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::filesystem::current_path().string() : parent.string();
}

// A file that cannot be opened is most often a folder that cannot be written (or is missing);
// the message names that folder and says what to do.
[[noreturn]] void throw_open_failure(const std::string& path, std::error_code error) {
  std::error_code ignored;
  const bool file_exists = std::filesystem::exists(path_from_utf8(path), ignored);
  if (!file_exists && (error == std::errc::permission_denied ||
                       error == std::errc::read_only_file_system ||
                       error == std::errc::operation_not_permitted)) {
    throw RisWriteError("cannot create " + path + ": the folder " + folder_of(path) +
                        " cannot be written (" + error.message() +
                        "); choose another folder (with -o DIR on the command line)");
  }
  if (!file_exists && error == std::errc::no_such_file_or_directory) {
    throw RisWriteError("cannot create " + path + ": the folder " + folder_of(path) +
                        " does not exist; create it or choose another folder");
  }
  throw RisWriteError("cannot open " + path + " for appending: " + error.message());
}

platform::AppendFile::Facts facts_of(const platform::AppendFile& file, const std::string& path) {
  try {
    return file.facts();
  } catch (const std::system_error& e) {
    throw RisWriteError("cannot examine " + path + ": " + e.code().message());
  }
}

}  // namespace

std::string format_ris_record(const book_info_dict& record, const std::optional<MoreFields>& more) {
  std::string out;
  out.reserve(256 + record.abstract.size() + record.title.size() + 32 * record.tags.size());
  out.append(record_start);
  // Authors before translators: importers list the names in the order they read them.
  for (const std::string& name : record.authors) append_line(out, "AU", ris_name(one_line(name)));
  for (const std::string& name : record.translators) append_line(out, "A4", ris_name(one_line(name)));
  append_line(out, "AB", record.abstract);
  const std::string date = one_line(record.date);
  append_line(out, "DA", date);
  append_line(out, "PY", first_characters(date, 4));
  for (const std::string& tag : record.tags) append_line(out, "KW", tag);
  append_line(out, "PB", record.publisher);
  append_line(out, "SN", record.isbn);
  append_line(out, "T2", record.series);
  if (more) {
    append_line(out, "TI", full_title(record));
    append_line(out, "SP", record.pages);
    append_line(out, "OP", record.original_title);
    append_line(out, "LA", language_code(record));
    append_line(out, "UR", more->address);
    append_line(out, "DP", "Quorvel");
  } else {
    append_line(out, "TI", record.title);
  }
  out.append(record_end);
  return out;
}

std::string ris_file_name(std::string_view title) {
  std::string name;
  name.reserve(title.size() + ris_extension.size());
  for (char c : title) {
    if (!refused_in_file_name(c)) name += c;
  }
  name.resize(utf8_prefix(name, max_file_name_bytes - ris_extension.size()).size());
  name.append(ris_extension);
  return name;
}

std::string series_file_name(std::string_view name) {
  std::string file_name(name);
  file_name.append(ris_extension);
  std::erase(file_name, '\n');
  return file_name;
}

std::string ris_path(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series) {
  std::string path = ris_dir;
  path += series ? series_file_name(*series) : ris_file_name(record.title);
  std::erase(path, '\n');
  return path;
}

RisWritten ris_write(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series, const std::optional<MoreFields>& more,
                     const LockWait& wait) {
  const std::string path = ris_path(record, ris_dir, series);
  const std::string text = format_ris_record(record, more);
  RisWritten result{record.title, path_from_utf8(path), {}};

  // Declared before the file so that it is released after the file is closed: a signal then
  // finds the record whole and the lock given back. It starts holding only once the lock is
  // taken, so that Ctrl-C still ends a wait for another capture's lock at once.
  std::optional<platform::EndSignalHold> hold_signals;
  platform::AppendFile file{std::filesystem::path(path)};
  if (!file.is_open()) throw_open_failure(path, file.error());
  platform::AppendFile::Facts before = facts_of(file, path);
  // A pipe or a device is written to and nothing more: it has no end to look at or cut back.
  const bool regular = before.regular;
  if (regular) lock_file(file, path, wait);
  hold_signals.emplace();
  // Only now, under the lock, is the size one that no other capture will change.
  if (regular) before = facts_of(file, path);

  if (regular && file.readable() && before.size > 0) {
    FileView content(file, static_cast<std::size_t>(before.size), path);
    if (const std::size_t torn = torn_tail_start(content); torn != std::string::npos) {
      if (const std::error_code error = file.truncate(torn)) {
        throw RisWriteError("cannot remove an unfinished record at the end of " + path + ": " +
                            error.message());
      }
      before.size = torn;
      content.cut_to(torn);
      result.warnings.emplace_back(torn_record_warning);
    }
    if (holds_same_book(content, record)) {
      result.warnings.push_back("already in " + path + "; appended again");
      result.already_in_file = true;
    }
  }

  if (const std::error_code error = file.append(text)) {
    if (!regular) throw RisWriteError("cannot write " + path + ": " + error.message());
    // Cut back to the old length so a failed write never leaves half a record for the
    // next import to stumble over; the lock makes sure that length is still the right one.
    if (const std::error_code cut = file.truncate(before.size)) {
      throw RisWriteError("cannot write " + path + ": " + error.message() +
                          "; the partly written record could not be removed: " + cut.message());
    }
    throw RisWriteError("cannot write " + path + ": " + error.message());
  }
  return result;
}

}  // namespace quorvel
