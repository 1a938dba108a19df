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

#include "book/book_record.h"
#include "fetch/page_fetch.h"

namespace quorvel {

/// The file cannot be opened or written; nothing of the record is left in it.
class RisWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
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
std::string format_ris_record(const book_info_dict& record,
                              const std::optional<MoreFields>& more = std::nullopt);

/// Longest file name, in bytes, that the usual file systems take.
inline constexpr std::size_t max_file_name_bytes = 255;

/// The file name every record of the series `name` goes to: `name` + ".ris", line feeds removed.
std::string series_file_name(std::string_view name);

/// The file name made from a title: without separators, line feeds, or characters that
/// Windows or POSIX refuse, cut at a character boundary to fit 255 bytes with ".ris".
std::string ris_file_name(std::string_view title);

/// `ris_dir` + the title's file name, or `ris_dir` + `series` + ".ris", line feeds removed.
std::string ris_path(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series);

struct RisWritten {
  std::string title;                  // "书名", as the record holds it
  std::filesystem::path path;         // the file appended to
  std::vector<std::string> warnings;  // things the user should know although the record was written
  bool already_in_file = false;       // the file held the record before (a warning says so too)
};

inline constexpr std::string_view torn_record_warning =
    "removed an unfinished record left by an interrupted capture";

/// How long ris_write waits for another writer's lock on the file, and how it waits: like
/// the fetch's pauses, so that a capture's stop also ends this wait. Tests replace `sleep` so
/// that nothing waits real seconds.
struct LockWait {
  std::chrono::milliseconds limit{10000};
  // Sleeps one step of the wait, or throws FetchCancelled once `stop` is requested. Empty:
  // interruptible_sleep.
  std::function<void(std::chrono::milliseconds, std::stop_token)> sleep = interruptible_sleep;
  std::stop_token stop;  // requested: the wait ends at once with FetchCancelled
};

/// Appends the record to ris_path(...), creating the file when missing. Throws RisWriteError.
///
/// While it works on a regular file it holds an exclusive flock on it, waiting up to
/// `wait.limit` for another writer to let go (throwing FetchCancelled, with nothing written,
/// as soon as `wait.stop` is requested during that wait), and it blocks SIGINT, SIGTERM and SIGHUP on the
/// calling thread, so that such a signal takes effect only once the record is whole (or cut
/// back). Before appending it cuts away a torn record this program left at the file's end
/// (warning torn_record_warning); any other text there stays. A record whose ISBN (or, without
/// one, whose title) the file already holds is still appended, with a warning.
RisWritten ris_write(const book_info_dict& record, const std::string& ris_dir = "",
                     const std::optional<std::string>& series = std::nullopt,
                     const std::optional<MoreFields>& more = std::nullopt,
                     const LockWait& wait = {});

}  // namespace quorvel
