// Writes a book record as one RIS record appended to a UTF-8 file named after the book.
// A record is appended whole or not at all, also when a signal, a kill or a second writer
// comes in between.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "book/book_record.h"
#include "platform/wait.h"
#include "text/translation.h"

namespace quorvel {

/// The file cannot be opened or written; nothing of the record is left in it.
class RisWriteError : public Error {
 public:
  using Error::Error;
};

/// What a record may hold beyond the usual lines, on request: the title with its subtitle in
/// "TI", "SP" (the page count) and "OP" (the first-language title) where the record has them,
/// "LA" (ja or zh) where the script of the title, subtitle or publisher tells the language, "UR"
/// (the book page's address) where it is known, and "DP  - Quorvel", the catalogue. Reference
/// managers map these to title, number of pages, original publication, language, URL and
/// library catalogue.
struct MoreFields {
  std::string address;  // the book page's address; empty when not known
};

/// The record's lines, each ended by a line feed: "TY  - BOOK", the AU lines, the A4 lines, AB,
/// DA, PY, one KW line per tag, PB, SN, T2, TI, with `more` then SP, OP, LA, UR and DP, and
/// "ER  - " with an empty line after it. Every value stands on its tag's line (one_line), a line
/// whose value is empty is left out, and names are written "Family, Given" (ris_name).
std::string format_ris_record(const BookRecord& record,
                              const std::optional<MoreFields>& more = std::nullopt);

/// Longest file name, in bytes, that the usual file systems take.
inline constexpr std::size_t max_file_name_bytes = 255;

/// The file name every record of the series `name` goes to: `name` + ".ris", line feeds removed.
std::string series_file_name(std::string_view name);

/// The file name made from a title: without separators, line feeds, or characters that
/// Windows or POSIX refuse, cut at a character boundary to fit 255 bytes with ".ris".
std::string ris_file_name(std::string_view title);

/// `folder_prefix` + the title's file name, or `folder_prefix` + `series` + ".ris", line feeds
/// removed.
std::string ris_path(const BookRecord& record, const std::string& folder_prefix,
                     const std::optional<std::string>& series);

struct RisWritten {
  std::string title;                  // "书名", as the record holds it
  std::filesystem::path path;         // the file appended to
  std::vector<std::string> warnings;  // things the user should know although the record was written
  bool already_in_file = false;       // the file held the record before (a warning says so too)
  std::string appended;  // the bytes appended: line feeds the file's end wanted, then the record
};

/// English; translated() where it is said.
inline constexpr const char* torn_record_warning =
    N_("removed an unfinished record left by an interrupted capture");

/// The warning that `path` ends in text, from line `line` on, that is neither a whole record
/// nor the beginning of one this program writes: someone's own, left alone.
std::string unfinished_text_warning(const std::string& path, std::size_t line);

/// How long ris_write waits for another writer to let go of the file's lock.
inline constexpr std::chrono::milliseconds lock_wait_limit{10000};

/// Appends the record to ris_path(...), creating the file when missing, and returns once it is
/// on the disk (the file synced, and its folder too when the file was new). Throws
/// RisWriteError, at once, when the path names something other than a regular file (a folder,
/// a pipe, a device, a link to one), and when the record cannot be written whole; then nothing
/// of it is left, and a file this capture created is removed.
///
/// While it works on the file it holds an exclusive flock on it, waiting up to lock_wait_limit,
/// in steps through `wait`, for another writer to let go (throwing Cancelled, with nothing
/// written, as soon as `wait.stop` is requested during that wait), and it blocks SIGINT, SIGTERM
/// and SIGHUP on the calling thread, so that such a signal takes effect only once the record is
/// whole (or cut back).
///
/// The file's end is looked at first. After its last "ER  -" line, text that can be the
/// beginning of a record as this program writes it is one a kill tore, and is cut away
/// (warning torn_record_warning); any other text stays (warning unfinished_text_warning).
/// Line feeds are added where needed, so that the record starts on a line of its own after an
/// empty one. A record whose ISBN (or, without one, whose title) the file already holds is
/// still appended, with a warning.
RisWritten ris_write(const BookRecord& record, const std::string& folder_prefix = "",
                     const std::optional<std::string>& series = std::nullopt,
                     const std::optional<MoreFields>& more = std::nullopt, const Waiter& wait = {});

}  // namespace quorvel
