#include "ris/ris_format.h"

#include <string>
#include <string_view>

#include "book/book_text.h"
#include "ris/ris_name.h"
#include "text/ascii.h"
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

// A record as format_ris_record writes it: the book, and which of its fields go in.
struct RecordLines {
  const BookRecord& book;
  bool whole;                // RecordFields::whole
  std::string_view address;  // the book page's, for the whole record; empty when not known
};

// The tags of a record in the order the writer writes them, each with what it writes; only
// those marked repeatable come more than once. format_ris_record writes a record by this table,
// and the torn-tail check below knows a record of this program by it.
struct RecordTag {
  std::string_view tag;
  bool repeatable;
  // Appends the tag's lines for `record` (none for an empty value). Null for the opening and
  // end lines, which every record has.
  void (*write)(std::string& out, std::string_view tag, const RecordLines& record);
};
// Authors before translators: importers list the names in the order they read them.
constexpr RecordTag record_tags[] = {
    {"TY", false, nullptr},
    {"AU", true,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       for (const std::string& name : record.book.authors)
         append_line(out, tag, ris_name(one_line(name)));
     }},
    {"A4", true,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       for (const std::string& name : record.book.translators)
         append_line(out, tag, ris_name(one_line(name)));
     }},
    {"AB", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.book.abstract);
     }},
    {"DA", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.book.date);
     }},
    {"PY", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, first_characters(one_line(record.book.date), 4));
     }},
    {"KW", true,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       for (const std::string& keyword : record.book.tags) append_line(out, tag, keyword);
     }},
    {"PB", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.book.publisher);
     }},
    {"SN", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.book.isbn);
     }},
    {"T2", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.book.series);
     }},
    {"TI", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       append_line(out, tag, record.whole ? full_title(record.book) : record.book.title);
     }},
    // The rest of the whole record.
    {"SP", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       if (record.whole) append_line(out, tag, record.book.pages);
     }},
    {"OP", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       if (record.whole) append_line(out, tag, record.book.original_title);
     }},
    // Zotero's import leaves OP out of a book, and puts an M2 line into the item's Extra, where
    // a line "original-title: ..." is read as the CSL variable of that name; EndNote and
    // citation processors read OP.
    {"M2", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       const std::string original_title = one_line(record.book.original_title);
       if (record.whole && !original_title.empty()) {
         append_line(out, tag, "original-title: " + original_title);
       }
     }},
    {"LA", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       if (record.whole) append_line(out, tag, language_code(record.book));
     }},
    {"UR", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       if (record.whole) append_line(out, tag, record.address);
     }},
    {"DP", false,
     [](std::string& out, std::string_view tag, const RecordLines& record) {
       if (record.whole) append_line(out, tag, "Quorvel");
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
bool all_lines_pass(const FileText& file, std::size_t from, TornRecordCheck& check) {
  LineHead line;
  bool in_blanks = true;
  const bool whole_lines_pass = file.each_piece(from, [&](std::string_view piece) {
    for (const char c : piece) {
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
    return true;
  });
  return whole_lines_pass && (line.blanks + line.length == 0 || check.take(line));
}

// A tag's line as format_ris_record writes it, without its line feed; empty for a value that
// gets no line.
std::string tag_line(std::string_view tag, std::string_view value) {
  std::string line;
  append_line(line, tag, value);
  if (!line.empty()) line.pop_back();
  return line;
}

class RisFormat final : public RecordFormat {
 public:
  std::string_view extension() const override { return ".ris"; }

  // A record ends with its "ER  -" line.
  std::size_t last_record_end(const FileText& file) const override {
    constexpr std::string_view end_lead = "ER  -";
    std::size_t end_line = std::string::npos;
    if (const std::size_t found = file.rfind("\n" + std::string(end_lead));
        found != std::string::npos) {
      end_line = found + 1;
    } else if (file.read(0, end_lead.size()) == end_lead) {
      end_line = 0;
    }
    if (end_line == std::string::npos) return std::string::npos;
    const std::size_t line_end = file.find("\n", end_line);
    return line_end == std::string::npos ? file.size() : line_end;
  }

  bool begins_own_record(const FileText& file, std::size_t from) const override {
    TornRecordCheck check;
    return all_lines_pass(file, from, check);
  }

  // A value written as no line at all (empty, or blanks only) finds nothing.
  bool holds_key(const FileText& file, const RecordKey& key) const override {
    const std::string line = tag_line(key.field, key.value);
    return !line.empty() && file.holds_line(line);
  }
};

}  // namespace

std::string format_ris_record(const BookRecord& record, RecordFields fields,
                              std::string_view address) {
  std::string out;
  out.reserve(256 + record.abstract.size() + record.title.size() + 32 * record.tags.size());
  out.append(record_start);
  const RecordLines lines{record, fields == RecordFields::whole, address};
  for (const RecordTag& line : record_tags) {
    if (line.write) line.write(out, line.tag, lines);
  }
  out.append(record_end);
  return out;
}

FormattedRecord ris_record(const BookRecord& record, RecordFields fields,
                           std::string_view address) {
  FormattedRecord formatted{format_ris_record(record, fields, address), {}};
  if (!tag_line("SN", record.isbn).empty()) {
    formatted.same_work.push_back({"SN", record.isbn});
    return formatted;
  }
  // Either way round: an earlier record of the whole form holds the title with its subtitle.
  formatted.same_work.push_back({"TI", record.title});
  // Without a subtitle the two are one line, and the file is searched once.
  if (const std::string full = full_title(record);
      tag_line("TI", full) != tag_line("TI", record.title)) {
    formatted.same_work.push_back({"TI", full});
  }
  return formatted;
}

const RecordFormat& ris_format() {
  static const RisFormat format;
  return format;
}

}  // namespace quorvel
