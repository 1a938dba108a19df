// The RIS form of a book record: its lines, in the shape importers read alike, and how a file of
// such records is recognised (its records' ends, a torn one, the same book).
#pragma once

#include <string>
#include <string_view>

#include "book/book_record.h"
#include "record_file/record_format.h"

namespace quorvel {

/// Which of the book's fields a record holds.
enum class RecordFields {
  /// The lines every importer takes (--core-fields), for importers that choke on more.
  core,
  /// Also the title with its subtitle in "TI", "SP" (the page count) and "OP" (the
  /// first-language title, again as "M2  - original-title: ..." for Zotero) where the record has
  /// them, "LA" (ja or zh) where the script of the title, subtitle or publisher tells the
  /// language, "UR" (the book page's address) where it is known, and "DP  - Quorvel", the
  /// catalogue. Reference managers map these to title, number of pages, original publication
  /// (Zotero: the Extra field's original-title), language, URL and library catalogue. What the
  /// programs write unless told otherwise.
  whole,
};

/// The record's lines, each ended by a line feed: "TY  - BOOK", the AU lines, the A4 lines, AB,
/// DA, PY, one KW line per tag, PB, SN, T2, TI, for the whole record then SP, OP, M2, LA, UR
/// and DP, and "ER  - " with an empty line after it. Every value stands on its tag's line
/// (one_line), a line whose value is empty is left out, and names are written "Family, Given"
/// (ris_name). `address` is the book page's address, empty when not known; only the whole
/// record holds it.
std::string format_ris_record(const BookRecord& record, RecordFields fields = RecordFields::core,
                              std::string_view address = {});

/// The record as format_ris_record writes it, with the keys that tell the same book in a file:
/// its ISBN or, for a book without one, its title, alone or with the subtitle as the whole
/// record writes it.
FormattedRecord ris_record(const BookRecord& record, RecordFields fields = RecordFields::core,
                           std::string_view address = {});

/// The RIS form of a record file: a record ends with its "ER  -" line; a torn one is known by
/// the tags format_ris_record writes, in their order; a key is a tag's line.
const RecordFormat& ris_format();

}  // namespace quorvel
