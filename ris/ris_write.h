// Writes a book record as one RIS record appended to a UTF-8 file named after the book or its
// series: the RIS form (ris_format.h) of a record file (record_file.h), and the words in which
// the writer tells the user what it found there.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "book/book_record.h"
#include "platform/wait.h"
#include "record_file/record_file.h"
#include "ris/ris_format.h"
#include "text/translation.h"

namespace quorvel {

/// Longest file name, in bytes, that the usual file systems take.
inline constexpr std::size_t max_file_name_bytes = 255;

/// The file name every record of the series `name` goes to: `name` + `extension` (".ris"), line
/// feeds removed.
std::string series_file_name(std::string_view name, std::string_view extension = ".ris");

/// The file name made from a title: without separators, line feeds, directional and zero-width
/// characters (is_hidden_format_character), or characters that Windows or POSIX refuse, cut at
/// a character boundary to fit 255 bytes with `extension`.
std::string ris_file_name(std::string_view title, std::string_view extension = ".ris");

/// `folder_prefix` + the title's file name, or `folder_prefix` + `series` + `extension`, line
/// feeds removed.
std::string ris_path(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series, std::string_view extension = ".ris");

struct RisWritten {
  std::string title;                  // "书名", as the record holds it
  std::filesystem::path path;         // the file appended to
  std::vector<std::string> warnings;  // things the user should know although the record was written
  bool already_in_file = false;       // the file held the record before (a warning says so too)
  std::string appended;  // the bytes appended: line feeds the file's end wanted, then the record
};

/// The warning that the file ended in an unfinished record, left by an interrupted capture or
/// a reader's edit, which was cut away and kept in the file `kept`.
std::string torn_record_warning(const std::string& kept);

/// The warning that `path` ends in text, from line `line` on, that is neither a whole record
/// nor the beginning of one this program writes: someone's own, left alone.
std::string unfinished_text_warning(const std::string& path, std::size_t line);

/// Appends the record, with the fields `fields` and the book page's `address`, to
/// ris_path(...) as append_record does (which see for the lock, the repair, the sync and the
/// roll-back; it throws RecordFileError), and says in warnings what it found there: a torn
/// record it cut away (torn_record_warning), text after the last "ER  -" line that is no
/// record of this program and stays (unfinished_text_warning), a book the file already holds by
/// its ISBN (or, without one, by its title), appended again all the same.
RisWritten ris_write(const BookRecord& record, const std::string& folder_prefix = "",
                     const std::optional<std::string>& series = std::nullopt,
                     RecordFields fields = RecordFields::core, std::string_view address = {},
                     const Waiter& wait = {});

/// What ris_write does, for `formatted` (the record in `format`), into the file named as
/// ris_path names it with the form's extension; the same warnings, "the last whole record"
/// being the form's.
RisWritten write_formatted(const BookRecord& record, const RecordFormat& format,
                           const FormattedRecord& formatted, const std::string& folder_prefix,
                           const std::optional<std::string>& series, const Waiter& wait = {});

}  // namespace quorvel
