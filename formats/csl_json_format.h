// The CSL-JSON form of a book record, as citation processors (citeproc, pandoc) and Zotero read
// it, and the file that holds such records: one JSON array, rewritten whole for each record.
#pragma once

#include <string>
#include <string_view>

#include "book/book_record.h"
#include "record_file/record_format.h"

namespace quorvel {

/// The record as one CSL item, a JSON object written with an indent of two blanks: "id" (its
/// citation key, citation_key), "type": "book", "author" and "translator" (name objects:
/// {"literal": "王小波"} for a name in Chinese, Japanese or Korean characters or of one word,
/// else "family", "given" and "suffix"), "title" (with the subtitle, full_title), "original-title",
/// "publisher", "issued" (its date-parts; {"literal": ...} for a date that gives no year), "ISBN",
/// "collection-title", "number-of-pages", "keyword" (the tags joined by ", "), "abstract",
/// "language" ("zh-CN", "ja-JP") where the script tells it, "URL" (the page's address, empty when
/// not known). An entry without a value is left out.
std::string format_csl_item(const BookRecord& record, std::string_view address = {});

/// The item as format_csl_item writes it, with the keys that tell the same book in a file: its
/// ISBN, else its title with its subtitle.
FormattedRecord csl_json_record(const BookRecord& record, std::string_view address = {});

/// The CSL-JSON form of a record file: a JSON array of items, the new item added at its end,
/// its "id" given a letter when the file holds the id for another item. A file that holds
/// anything but a JSON array of objects is refused and left as it is.
const RecordFormat& csl_json_format();

}  // namespace quorvel
