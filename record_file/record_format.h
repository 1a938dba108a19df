// How one form of record file (RIS today) writes and recognises its records. The record file
// (record_file.h) does the rest, the same for every form: the lock, the repair, the sync, the
// roll-back and the undo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// A file's bytes as a form looks at them, read a piece at a time, so that a file of any size is
/// searched without being held in memory whole.
class FileText {
 public:
  /// Reads up to `count` bytes at `offset` into `bytes`, fewer only at the end of the file;
  /// throws what the reader's caller should see when it cannot.
  using ReadAt = std::function<std::size_t(char* bytes, std::size_t count, std::uint64_t offset)>;

  /// How much is read at a time: small enough for the allocator to reuse the one buffer (fresh
  /// pages of memory cost their first touch at every capture).
  static constexpr std::size_t piece = std::size_t{64} << 10;

  FileText(ReadAt read_at, std::size_t size) : read_at_(std::move(read_at)), size_(size) {}

  std::size_t size() const { return size_; }
  /// Follows the file cut back to `size` bytes.
  void cut_to(std::size_t size) { size_ = size; }

  /// The bytes in [from, from + count), cut short at the end of the file.
  std::string read(std::size_t from, std::size_t count) const;

  /// Where `needle` first occurs at or after `from`, or npos.
  std::size_t find(std::string_view needle, std::size_t from = 0) const;
  /// Where the first byte at or after `from` that is none of `bytes` is, or npos.
  std::size_t find_first_not_of(std::string_view bytes, std::size_t from) const;
  /// Where `needle` last occurs, or npos.
  std::size_t rfind(std::string_view needle) const;
  /// Whether one of the file's lines, ended by a line feed, is `line` exactly.
  bool holds_line(std::string_view line) const;
  /// How many line feeds come before `end`.
  std::size_t line_feeds_before(std::size_t end) const;

  /// Hands the bytes from `from` to the end to `take`, a piece at a time, while it returns true;
  /// false when `take` stopped it.
  bool each_piece(std::size_t from, const std::function<bool(std::string_view)>& take) const;

 private:
  // Appends the bytes in [from, from + count) to `bytes`, cut short at the end of the file.
  void append(std::string& bytes, std::size_t from, std::size_t count) const;

  ReadAt read_at_;
  std::size_t size_;
};

/// One of the values that tell a work from another (its ISBN, its title), in the field a form
/// writes it in.
struct RecordKey {
  std::string field;  // as the form names it: "SN"
  std::string value;  // as the record holds it
};

/// A record as a form writes it.
struct FormattedRecord {
  std::string text;  // the bytes that go into the file
  /// The keys by which a file is known to hold the same work already: any one of them found
  /// there is enough. A form chooses them (an ISBN alone, say, where the work has one).
  std::vector<RecordKey> same_work;
};

/// A whole file's new text with a record in it, and the record as it went in (what undo takes
/// back).
struct RewrittenFile {
  std::string text;
  std::string record;
};

/// What the record file needs to know of a form. Its records are lines of text, one after
/// another, the next after an empty line; the file is appended to (append_record).
///
/// A form whose file is one whole, such as a JSON array, cannot be appended to: it says so
/// (`rewrites_whole_file`) and gives the file's new text from its old one and the record, which
/// the record file writes to a new file beside it and renames over the old; the keys, the sync
/// and the roll-back stay as they are.
class RecordFormat {
 public:
  RecordFormat() = default;
  RecordFormat(const RecordFormat&) = delete;
  RecordFormat& operator=(const RecordFormat&) = delete;
  virtual ~RecordFormat() = default;

  /// The ending of the form's file names, with its dot: ".ris".
  virtual std::string_view extension() const = 0;

  /// Where the file's last whole record ends: the end of the line that closes it, its line
  /// feed not counted (the file's size when none follows); npos when the file holds none.
  virtual std::size_t last_record_end(const FileText& file) const = 0;

  /// Whether the file's text from `from` to its end, which holds no end of a record, can be
  /// the beginning of a record as this form writes it, cut anywhere as a kill or a power cut
  /// cuts a write: such a tail is torn and is cut away; any other is someone's own.
  virtual bool begins_own_record(const FileText& file, std::size_t from) const = 0;

  /// Whether the file holds a record with `key`, read back as this form writes it.
  virtual bool holds_key(const FileText& file, const RecordKey& key) const = 0;

  /// Changes `record` to fit the file it goes into, under the writers' lock, before the file is
  /// searched for its keys: a form whose records carry a name that must be unique in their
  /// file (a citation key) changes it there. Does nothing by default.
  virtual void fit_to_file(const FileText& file, FormattedRecord& record) const;

  /// Whether a record goes in by rewriting the whole file (with_record), not by appending.
  virtual bool rewrites_whole_file() const { return false; }
  /// For a form that rewrites its file: the file's text with `record` added, `file` being empty
  /// for a new file. Throws RecordFileError, saying why, when the file is none this form can
  /// add to (torn, or someone else's), which then stays as it is.
  virtual RewrittenFile with_record(const FileText& file, const FormattedRecord& record) const;
  /// For a form that rewrites its file: the file's text without `record` (as with_record gave
  /// it), when the record is still the file's last one; the empty text when no record is left.
  virtual std::optional<std::string> without_record(const FileText& file,
                                                    std::string_view record) const;
};

}  // namespace quorvel
