#include "ris/ris_write.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "ris/ris_name.h"
#include "text/ascii.h"
#include "text/cjk.h"
#include "text/translation.h"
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

// The year is the first four characters, not bytes: a date written in Chinese keeps whole
// characters.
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
std::string full_title(const BookRecord& record) {
  std::string title = one_line(record.title);
  std::string subtitle = one_line(record.subtitle);
  if (subtitle.empty()) return title;
  if (title.empty()) return subtitle;
  title += ends_with_cjk(title) || begins_with_cjk(subtitle) ? "\uFF1A" : ": ";
  return title + subtitle;
}

// The book's language where its script tells it, for styles that choose their words by it
// (Chinese styles write "等" where others write "et al."); empty where it does not.
std::string_view language_code(const BookRecord& record) {
  const auto any_holds = [&](bool (*test)(char32_t)) {
    return holds_character(record.title, test) || holds_character(record.subtitle, test) ||
           holds_character(record.publisher, test);
  };
  if (any_holds(is_kana)) return "ja";
  if (any_holds(is_han)) return "zh";
  return {};
}

constexpr std::string_view ris_extension = ".ris";

constexpr std::chrono::milliseconds lock_poll{50};

// Waits for the exclusive lock in short steps rather than blocking in flock, so that the wait
// is bounded and a test can run it without real time passing.
void lock_file(platform::AppendFile& file, const std::string& path, const Waiter& wait) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    const platform::AppendFile::Lock lock = file.try_lock();
    // File systems without locks (some network mounts) get the unlocked append of old.
    if (lock != platform::AppendFile::Lock::held_elsewhere) return;
    // Nothing is written yet, so a stop here loses nothing; an injected sleep need not throw.
    if (wait.stop.stop_requested()) throw Cancelled();
    if (waited >= lock_wait_limit) {
      throw RisWriteError(
          message("another capture has kept {0} locked for {1} seconds; nothing was "
                  "written. Try again when it has finished",
                  {path, std::to_string(lock_wait_limit.count() / 1000)}));
    }
    const auto step = std::min(lock_poll, lock_wait_limit - waited);
    wait.wait(step);
    waited += step;
  }
}

// How much of the file the writer reads at a time: a file of any size is searched without being
// held in memory whole, and the one buffer is small enough for the allocator to reuse (fresh
// pages of memory cost their first touch at every capture).
constexpr std::size_t file_piece = std::size_t{64} << 10;

// The file as the writer looks at it, a piece at a time.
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
    text.reserve(file_piece + needle.size());
    for (std::size_t at = from; at < size_; at += file_piece) {
      const std::size_t carried = text.size();
      append(text, at, file_piece);
      const auto hit = std::search(text.begin(), text.end(), searcher);
      if (hit != text.end()) return at - carried + static_cast<std::size_t>(hit - text.begin());
      text.erase(0, text.size() - std::min(text.size(), needle.size() - 1));
    }
    return std::string::npos;
  }

  /// Where the first byte at or after `from` that is none of `bytes` is, or npos.
  std::size_t find_first_not_of(std::string_view bytes, std::size_t from) const {
    for (std::size_t at = from; at < size_; at += file_piece) {
      const std::size_t hit = read(at, file_piece).find_first_not_of(bytes);
      if (hit != std::string::npos) return at + hit;
    }
    return std::string::npos;
  }

  /// Where `needle` last occurs, or npos.
  std::size_t rfind(std::string_view needle) const {
    std::string carry;  // the start of the piece after, where a match may end
    for (std::size_t end = size_; end > 0;) {
      const std::size_t start = end > file_piece ? end - file_piece : 0;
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
      throw RisWriteError(message("cannot read {0}: {1}", {path_, e.code().message()}));
    }
  }

  const platform::AppendFile& file_;
  std::size_t size_;
  const std::string& path_;
};

// How format_ris_record opens and closes a record.
constexpr std::string_view record_start = "TY  - BOOK\n";
constexpr std::string_view record_end = "ER  - \n\n";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Importers trim a line before they look for a tag, so "  ER  - " ends a record as surely as
// "ER  - " does. A tag is two capitals (or a capital and a digit), one or two blanks, a hyphen,
// then a blank or the end of the line.
bool reads_as_tag_line(std::string_view line) {
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  if (line.size() < 4 || !is_ascii_upper(line[0]) ||
      !(is_ascii_upper(line[1]) || is_ascii_digit(line[1]))) {
    return false;
  }
  std::size_t pos = 2;
  std::size_t blanks = 0;
  while (pos < line.size() && line[pos] == ' ' && blanks < 2) {
    ++pos;
    ++blanks;
  }
  if (blanks == 0 || pos >= line.size() || line[pos] != '-') return false;
  ++pos;
  return pos == line.size() || line[pos] == ' ';
}

// The tags of a record in the order the writer writes them, each with what it writes; only
// those marked repeatable come more than once. format_ris_record writes a record by this table,
// and the torn-tail check below knows a record of this program by it.
struct RecordTag {
  std::string_view tag;
  bool repeatable;
  // Appends the tag's lines for `record` (none for an empty value); `more` is null without the
  // extra fields. Null for the opening and end lines, which every record has.
  void (*write)(std::string& out, std::string_view tag, const BookRecord& record,
                const MoreFields* more);
};
// Authors before translators: importers list the names in the order they read them.
constexpr RecordTag record_tags[] = {
    {"TY", false, nullptr},
    {"AU", true,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       for (const std::string& name : record.authors)
         append_line(out, tag, ris_name(one_line(name)));
     }},
    {"A4", true,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       for (const std::string& name : record.translators)
         append_line(out, tag, ris_name(one_line(name)));
     }},
    {"AB", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, record.abstract);
     }},
    {"DA", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, record.date);
     }},
    {"PY", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, first_characters(one_line(record.date), 4));
     }},
    {"KW", true,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       for (const std::string& keyword : record.tags) append_line(out, tag, keyword);
     }},
    {"PB", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, record.publisher);
     }},
    {"SN", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, record.isbn);
     }},
    {"T2", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields*) {
       append_line(out, tag, record.series);
     }},
    {"TI", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields* more) {
       append_line(out, tag, more ? full_title(record) : record.title);
     }},
    // The extra fields, with --more-fields only.
    {"SP", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields* more) {
       if (more) append_line(out, tag, record.pages);
     }},
    {"OP", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields* more) {
       if (more) append_line(out, tag, record.original_title);
     }},
    {"LA", false,
     [](std::string& out, std::string_view tag, const BookRecord& record, const MoreFields* more) {
       if (more) append_line(out, tag, language_code(record));
     }},
    {"UR", false,
     [](std::string& out, std::string_view tag, const BookRecord&, const MoreFields* more) {
       if (more) append_line(out, tag, more->address);
     }},
    {"DP", false,
     [](std::string& out, std::string_view tag, const BookRecord&, const MoreFields* more) {
       if (more) append_line(out, tag, "Quorvel");
     }},
    {"ER", false, nullptr},
};
constexpr std::size_t record_tag_count = std::size(record_tags);

std::size_t record_tag_index(std::string_view tag) {
  for (std::size_t i = 0; i < record_tag_count; ++i) {
    if (record_tags[i].tag == tag) return i;
  }
  return record_tag_count;
}

// The start of one line of the file: enough to tell the writer's tag lines from the rest
// without holding a line of any length.
struct LineHead {
  std::size_t blanks = 0;  // leading blanks
  std::string head;        // up to `head_size` bytes after them
  std::size_t length = 0;  // bytes after the blanks, the line feed not counted
  bool ended = false;      // a line feed ends it (else the file does)
  // "TY  - BOOK" and a byte more, short enough for the string not to allocate.
  static constexpr std::size_t head_size = 12;
};

// Follows a text line by line, as long as it can be the beginning of a record this program
// wrote: "TY  - BOOK", then lines "XX  - value" whose tags come in the writer's order, each
// value perhaps followed by lines that do not read as tag lines (the rest of a value with line
// feeds). The last line may stop anywhere, as a kill cuts a write at any byte. The text holds
// no end line: it is what follows the file's last one.
class TornRecordCheck {
 public:
  // False once the text can no longer be such a beginning.
  bool take(const LineHead& line) {
    if (previous_ == none) {
      constexpr std::string_view first = record_start.substr(0, record_start.size() - 1);
      const bool whole = line.head == first && line.length == first.size();
      const bool cut = first.starts_with(line.head) && line.length <= first.size();
      const bool fits = line.blanks == 0 && (line.ended ? whole : cut);
      previous_ = 0;
      return fits;
    }
    if (line.blanks == 0 && line.length >= tag_lead_size &&
        std::string_view(line.head).substr(2, tag_lead_size - 2) == "  - ") {
      const std::size_t tag = record_tag_index(std::string_view(line.head).substr(0, 2));
      if (!follows(tag)) return false;
      previous_ = tag;
      return true;
    }
    if (!line.ended && line.blanks == 0 && line.length < tag_lead_size &&
        begins_tag_line(line.head)) {
      return true;
    }
    // The type line has a value of one word; every other value may go on over more lines.
    return previous_ != 0 && !reads_as_tag_line(line.head);
  }

 private:
  static constexpr std::size_t none = record_tag_count;
  static constexpr std::size_t tag_lead_size = 6;  // "XX  - "

  bool follows(std::size_t tag) const {
    return tag < record_tag_count && tag > 0 &&
           (tag > previous_ || (tag == previous_ && record_tags[tag].repeatable));
  }

  // Whether `text` is the start of a tag line that may come next, the end line included.
  bool begins_tag_line(std::string_view text) const {
    for (std::size_t tag = previous_; tag < record_tag_count; ++tag) {
      if (!follows(tag)) continue;
      const std::string lead = std::string(record_tags[tag].tag) + "  - ";
      if (lead.starts_with(text)) return true;
    }
    return false;
  }

  std::size_t previous_ = none;
};

// Feeds the lines from `from` to the end of the file to `check` until it refuses one.
bool all_lines_pass(const FileView& file, std::size_t from, TornRecordCheck& check) {
  LineHead line;
  bool in_blanks = true;
  for (std::size_t at = from; at < file.size(); at += file_piece) {
    for (const char c : file.read(at, file_piece)) {
      if (c == '\n') {
        line.ended = true;
        if (!check.take(line)) return false;
        line = LineHead();
        in_blanks = true;
      } else if (in_blanks && is_blank(c)) {
        ++line.blanks;
      } else {
        in_blanks = false;
        if (line.head.size() < LineHead::head_size) line.head += c;
        ++line.length;
      }
    }
  }
  return line.blanks + line.length == 0 || check.take(line);
}

std::size_t line_feeds_before(const FileView& file, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < end; at += file_piece) {
    const std::string text = file.read(at, std::min(file_piece, end - at));
    count += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  return count;
}

// What the end of a file needs before the next record goes after it.
struct TailRepair {
  std::size_t cut = std::string::npos;  // where a torn record of this program begins
  std::string lead;                     // line feeds to write before the record
  std::size_t unfinished_line = 0;      // the line where text that is no record begins; 0: none
};

// The line feeds that start the next record on its own line after an empty one, given that
// the text before it ends with `feeds` line feeds.
std::string lead_after_record(std::size_t feeds) {
  return std::string(feeds >= 2 ? 0 : 2 - feeds, '\n');
}

// A record ends with its "ER  -" line; whatever comes after the last one is looked at. Nothing
// but line feeds: the record is whole, perhaps short of the closing empty line, which the next
// record's lead gives back. Text that can be the beginning of a record this program wrote is one
// a kill or a power cut tore: it goes. Anything else is someone's own and stays as it is.
TailRepair examine_tail(const FileView& file) {
  constexpr std::string_view end_lead = "ER  -";
  TailRepair repair;
  std::size_t after_end = 0;  // where the text after the last record's end line begins
  std::size_t end_line = std::string::npos;
  if (const std::size_t found = file.rfind("\n" + std::string(end_lead));
      found != std::string::npos) {
    end_line = found + 1;
  } else if (file.read(0, end_lead.size()) == end_lead) {
    end_line = 0;
  }
  if (end_line != std::string::npos) {
    const std::size_t line_end = file.find("\n", end_line);
    if (line_end == std::string::npos) {
      repair.lead = lead_after_record(0);
      return repair;
    }
    after_end = line_end + 1;
  }
  const std::size_t text = file.find_first_not_of("\n", after_end);
  // The line feeds the text before `text` ends with: the end line's own and any after it.
  const std::size_t text_or_end = text == std::string::npos ? file.size() : text;
  const std::size_t feeds = end_line == std::string::npos ? 2 : text_or_end - after_end + 1;
  if (text == std::string::npos) {
    repair.lead = lead_after_record(feeds);
    return repair;
  }
  const bool ends_with_line_feed = file.read(file.size() - 1, 1) == "\n";
  if (file.find_first_not_of(" \t\r\n", text) == std::string::npos) {
    repair.lead = ends_with_line_feed ? "" : "\n";
    return repair;
  }
  TornRecordCheck check;
  if (all_lines_pass(file, text, check)) {
    repair.cut = text;
    repair.lead = text == 0 ? "" : lead_after_record(feeds);
    return repair;
  }
  repair.unfinished_line = line_feeds_before(file, text) + 1;
  repair.lead = ends_with_line_feed ? "" : "\n";
  return repair;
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
bool holds_same_book(const FileView& file, const BookRecord& record) {
  // A value written as no line at all (empty, or blanks only) finds nothing.
  const auto holds = [&](const std::string& line) {
    return line != "\n" && holds_line(file, line);
  };
  if (const std::string isbn_line = written_line("SN", record.isbn); isbn_line != "\n") {
    return holds_line(file, isbn_line);
  }
  const std::string title_line = written_line("TI", record.title);
  const std::string full_title_line = written_line("TI", full_title(record));
  // Without a subtitle the two are one line, and the file is searched once.
  return holds(title_line) || (full_title_line != title_line && holds(full_title_line));
}

std::string folder_of(const std::string& path) {
  const std::filesystem::path parent = platform::path_from_utf8(path).parent_path();
  return platform::utf8_of(parent.empty() ? std::filesystem::current_path() : parent);
}

[[noreturn]] void throw_not_regular(const std::string& path) {
  throw RisWriteError(message("{0} is not a regular file; nothing was written", {path}));
}

// A file that cannot be opened is most often a folder that cannot be written (or is missing);
// the message names that folder and says what to do.
[[noreturn]] void throw_open_failure(const std::string& path, std::error_code error) {
  // A folder in the file's place; a pipe without a reader, opened for writing only.
  if (error == std::errc::is_a_directory || error == std::errc::no_such_device_or_address) {
    throw_not_regular(path);
  }
  std::error_code ignored;
  const bool file_exists = std::filesystem::exists(platform::path_from_utf8(path), ignored);
  if (!file_exists &&
      (error == std::errc::permission_denied || error == std::errc::read_only_file_system ||
       error == std::errc::operation_not_permitted)) {
    throw RisWriteError(
        message("cannot create {0}: the folder {1} cannot be written ({2}); choose "
                "another folder (with -o DIR on the command line)",
                {path, folder_of(path), error.message()}));
  }
  if (!file_exists && error == std::errc::no_such_file_or_directory) {
    throw RisWriteError(
        message("cannot create {0}: the folder {1} does not exist; create it or "
                "choose another folder",
                {path, folder_of(path)}));
  }
  throw RisWriteError(message("cannot open {0} for appending: {1}", {path, error.message()}));
}

platform::AppendFile::Facts facts_of(const platform::AppendFile& file, const std::string& path) {
  try {
    return file.facts();
  } catch (const std::system_error& e) {
    throw RisWriteError(message("cannot examine {0}: {1}", {path, e.code().message()}));
  }
}

// Undoes what a failed capture did to the file: a file it created goes (no empty file is left
// behind), any other is cut back to `size`, so that a file never holds half a record for the
// next import to stumble over. The lock makes sure that length is still the right one.
[[noreturn]] void undo_and_throw(platform::AppendFile& file, const std::string& path, bool ours,
                                 std::uint64_t size, const std::string& failure) {
  std::error_code undone;
  if (ours) {
    std::filesystem::remove(platform::path_from_utf8(path), undone);
  } else {
    undone = file.truncate(size);
  }
  if (undone) {
    throw RisWriteError(message("{0}; the partly written record could not be removed: {1}",
                                {failure, undone.message()}));
  }
  throw RisWriteError(message("{0}; nothing was written", {failure}));
}

// The part of ris_write that runs under the lock, with the end signals held.
void append_locked(platform::AppendFile& file, const std::string& path, const std::string& text,
                   const BookRecord& record, RisWritten& result) {
  // Only now, under the lock, is the size one that no other capture will change.
  platform::AppendFile::Facts before = facts_of(file, path);
  // A file that is empty under the lock was made by this capture or one that has not written
  // yet; its name in the folder may not be on the disk yet either.
  const bool fresh = before.size == 0;
  const bool ours = file.created() && fresh;
  std::string lead;
  if (file.readable() && !fresh) {
    FileView content(file, static_cast<std::size_t>(before.size), path);
    const TailRepair repair = examine_tail(content);
    if (repair.cut != std::string::npos) {
      if (const std::error_code error = file.truncate(repair.cut)) {
        throw RisWriteError(message("cannot remove an unfinished record at the end of {0}: {1}",
                                    {path, error.message()}));
      }
      before.size = repair.cut;
      content.cut_to(repair.cut);
      result.warnings.emplace_back(translated(torn_record_warning));
    }
    if (repair.unfinished_line != 0) {
      result.warnings.push_back(unfinished_text_warning(path, repair.unfinished_line));
    }
    lead = repair.lead;
    if (holds_same_book(content, record)) {
      result.warnings.push_back(message("already in {0}; appended again", {path}));
      result.already_in_file = true;
    }
  }

  result.appended = lead + text;
  const std::error_code error = file.append(result.appended);
  if (error) {
    undo_and_throw(file, path, ours, before.size,
                   message("cannot write {0}: {1}", {path, error.message()}));
  }
  // Success is reported only once the record would outlast a crash or a power cut.
  if (const std::error_code sync = file.sync()) {
    undo_and_throw(file, path, ours, before.size,
                   message("cannot save {0} to the disk: {1}", {path, sync.message()}));
  }
  if (fresh) {
    const std::string folder = folder_of(path);
    if (const std::error_code sync = platform::sync_folder(platform::path_from_utf8(folder))) {
      undo_and_throw(
          file, path, ours, before.size,
          message("cannot save the folder {0} to the disk: {1}", {folder, sync.message()}));
    }
  }
}

}  // namespace

std::string format_ris_record(const BookRecord& record, const std::optional<MoreFields>& more) {
  std::string out;
  out.reserve(256 + record.abstract.size() + record.title.size() + 32 * record.tags.size());
  out.append(record_start);
  const MoreFields* extra = more ? &*more : nullptr;
  for (const RecordTag& line : record_tags) {
    if (line.write) line.write(out, line.tag, record, extra);
  }
  out.append(record_end);
  return out;
}

std::string unfinished_text_warning(const std::string& path, std::size_t line) {
  return message(
      "{0} ends in text that is no whole record, from line {1} on; it was left as it is "
      "and the record written after it",
      {path, std::to_string(line)});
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

std::string ris_path(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series) {
  std::string path = folder_prefix;
  path += series ? series_file_name(*series) : ris_file_name(record.title);
  std::erase(path, '\n');
  return path;
}

RisWritten ris_write(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series,
                     const std::optional<MoreFields>& more, const Waiter& wait) {
  const std::string path = ris_path(record, folder_prefix, series);
  const std::filesystem::path file_path = platform::path_from_utf8(path);
  const std::string text = format_ris_record(record, more);
  RisWritten result{record.title, file_path, {}, false, {}};

  // A capture whose write failed removes the file it created, perhaps while this one waited
  // for its lock; what this one then wrote would go into a file no folder holds. So it opens
  // the file again, a few times at most.
  constexpr int opens = 3;
  for (int open = 1;; ++open) {
    // A pipe would take the record and lose it or, once full, stop the program for good; a
    // device such as /dev/null swallows it. Refused before the open, which may have effects on
    // a device, and again after it, in case the path changed in between.
    if (platform::path_kind(file_path) == platform::PathKind::other) throw_not_regular(path);
    // Declared before the file so that it is released after the file is closed: a signal then
    // finds the record whole and the lock given back. It starts holding only once the lock is
    // taken, so that Ctrl-C still ends a wait for another capture's lock at once.
    std::optional<platform::EndSignalHold> hold_signals;
    platform::AppendFile file{file_path};
    if (!file.is_open()) throw_open_failure(path, file.error());
    if (!facts_of(file, path).regular) throw_not_regular(path);
    lock_file(file, path, wait);
    if (!file.named_by(file_path)) {
      if (open < opens) continue;
      throw RisWriteError(
          message("{0} was removed or replaced while this capture waited for it; "
                  "nothing was written. Try again",
                  {path}));
    }
    hold_signals.emplace();
    append_locked(file, path, text, record, result);
    return result;
  }
}

}  // namespace quorvel
