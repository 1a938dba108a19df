// Writes a book record as one RIS record appended to a UTF-8 file named after the book.
// A record is appended whole or not at all.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "book/book_record.h"

namespace quorvel {

/// The file cannot be opened or written; nothing of the record is left in it.
class RisWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// What a record may hold beyond the usual lines, on request: "SP" (the page count) and "OP"
/// (the first-language title) where the record has them, "UR" (the book page's address) where
/// it is known, and "DP  - Quorvel", the catalogue. Reference managers map these to number of
/// pages, original publication, URL and library catalogue.
struct MoreFields {
  std::string address;  // the book page's address; empty when not known
};

/// The thirteen lines of the record, each ended by a line feed, the last one empty; with
/// `more`, its lines between "TI" and "ER".
std::string format_ris_record(const book_info_dict& record,
                              const std::optional<MoreFields>& more = std::nullopt);

/// The file name made from a title: without separators, line feeds, or characters that
/// Windows or POSIX refuse, cut at a character boundary to fit 255 bytes with ".ris".
std::string ris_file_name(std::string_view title);

/// `ris_dir` + the title's file name, or `ris_dir` + `series` + ".ris", line feeds removed.
std::string ris_path(const book_info_dict& record, const std::string& ris_dir,
                     const std::optional<std::string>& series);

struct RisWritten {
  std::string title;           // "书名", as the record holds it
  std::filesystem::path path;  // the file appended to
};

/// Appends the record to ris_path(...), creating the file when missing. Throws RisWriteError.
RisWritten ris_write(const book_info_dict& record, const std::string& ris_dir = "",
                     const std::optional<std::string>& series = std::nullopt,
                     const std::optional<MoreFields>& more = std::nullopt);

}  // namespace quorvel
