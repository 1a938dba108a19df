// The BibTeX form of a book record, in biblatex's data model (which biber validates), and how a
// .bib file of such records is recognised: its entries' ends, a torn one, the same book.
#pragma once

#include <string>
#include <string_view>

#include "book/book_record.h"
#include "record_file/record_format.h"

namespace quorvel {

/// `text` on one line, as a braced BibTeX value holds it: the characters TeX reads as commands
/// (\ { } % # & $ _ ^ ~) written as the commands that print them, a brace without its partner
/// as one that holds no brace, so that braces always balance and no value ends its field or
/// its entry.
std::string bibtex_text(std::string_view text);

/// The names as a BibTeX name list: "Family, Given" (and "Family, Suffix, Given") joined by
/// " and "; a name in Chinese, Japanese or Korean characters, or one that cannot be split, in
/// braces as one group ("{王小波}"), so that no reader splits it.
std::string bibtex_names(const NameList& names);

/// The record as one "@book" entry: its citation key (citation_key), then one line a field,
/// each ended by "},": author, translator, title, subtitle, origtitle, publisher, date (ISO
/// 8601; a date that gives no year is left out), isbn, series, pagetotal, keywords, abstract,
/// langid (chinese, japanese) where the script tells it, url (the page's address, empty
/// when not known); a field without a value is left out. "}" closes the entry on a line of its
/// own, and an empty line follows. Classic BibTeX reads it too, ignoring the fields it lacks.
std::string format_bibtex_record(const BookRecord& record, std::string_view address = {});

/// The entry as format_bibtex_record writes it, with the keys that tell the same book in a
/// file: its ISBN, else its title.
FormattedRecord bibtex_record(const BookRecord& record, std::string_view address = {});

/// The .bib form of a record file: an entry ends with a line "}"; a torn one is an "@book{"
/// line followed by field lines as the writer writes them; a citation key the file holds for
/// another book gets a letter after it.
const RecordFormat& bibtex_format();

}  // namespace quorvel
