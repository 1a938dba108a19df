#include "formats/bibtex_format.h"

#include <algorithm>
#include <array>
#include <vector>

#include "book/book_text.h"
#include "formats/book_parts.h"
#include "text/cjk.h"

namespace quorvel {
namespace {

constexpr std::string_view entry_start = "@book{";
constexpr std::string_view entry_end = "}\n\n";

// The fields in the order the writer writes them.
constexpr std::array<std::string_view, 14> field_names = {
    "author", "translator", "title",     "subtitle", "origtitle", "publisher", "date",
    "isbn",   "series",     "pagetotal", "keywords", "abstract",  "langid",    "url"};

void append_field(std::string& out, std::string_view field, std::string_view value) {
  if (value.empty()) return;
  out.append("  ").append(field).append(" = {").append(value).append("},\n");
}

// A field's line as the writer writes it, without its line feed.
std::string field_line(std::string_view field, std::string_view value) {
  std::string line;
  append_field(line, field, value);
  if (!line.empty()) line.pop_back();
  return line;
}

// A word "and" splits a name list wherever it stands outside braces.
bool holds_and(std::string_view name) {
  for (std::size_t at = name.find("and"); at != std::string_view::npos;
       at = name.find("and", at + 1)) {
    const bool alone_before = at == 0 || name[at - 1] == ' ';
    const bool alone_after = at + 3 == name.size() || name[at + 3] == ' ';
    if (alone_before && alone_after) return true;
  }
  return false;
}

std::string bibtex_name(std::string_view name) {
  const NameParts parts = name_parts(name);
  if (!parts.literal.empty()) return "{" + bibtex_text(parts.literal) + "}";
  if (holds_and(parts.family) || holds_and(parts.given) || holds_and(parts.suffix)) {
    return "{" + bibtex_text(one_line(name)) + "}";
  }
  // BibTeX's three parts come "von Last, Jr, First".
  std::string written = bibtex_text(parts.family);
  if (!parts.suffix.empty()) written += ", " + bibtex_text(parts.suffix);
  return written + ", " + bibtex_text(parts.given);
}

// biblatex splits keywords at commas: a tag that holds one is kept whole in braces.
std::string bibtex_keywords(const std::vector<std::string>& tags) {
  std::string keywords;
  for (const std::string& tag : tags) {
    std::string text = bibtex_text(tag);
    if (text.empty()) continue;
    if (text.find(',') != std::string::npos) text = "{" + text + "}";
    if (!keywords.empty()) keywords += ", ";
    keywords += text;
  }
  return keywords;
}

// A url field is read verbatim, so TeX's escapes would stay in the address; what would break
// the field (braces, a backslash, blanks) is percent-encoded as addresses allow.
std::string bibtex_url(std::string_view address) {
  std::string url;
  for (const char c : one_line(address)) {
    switch (c) {
      case '{':
        url += "%7B";
        break;
      case '}':
        url += "%7D";
        break;
      case '\\':
        url += "%5C";
        break;
      case ' ':
        url += "%20";
        break;
      default:
        url += c;
    }
  }
  return url;
}

std::string_view langid(const BookRecord& record) {
  const std::string_view code = language_code(record);
  if (code == "zh") return "chinese";
  if (code == "ja") return "japanese";
  return {};
}

// The citation key of an entry as the writer writes it: between "@book{" and the comma.
std::string_view entry_key(std::string_view entry) {
  const std::size_t start = entry_start.size();
  return entry.substr(start, entry.find(',', start) - start);
}

// Whether `line` can be the beginning of a line of an entry as the writer writes it: whole
// when `ended`, else cut anywhere.
bool fits_entry_line(std::string_view line, bool first, bool ended) {
  if (first) {
    if (!ended) return entry_start.starts_with(line) || line.starts_with(entry_start);
    return line.starts_with(entry_start) && line.ends_with(",");
  }
  return std::ranges::any_of(field_names, [&](std::string_view field) {
    const std::string lead = "  " + std::string(field) + " = {";
    return (!ended && lead.starts_with(line)) ||
           (line.starts_with(lead) && (!ended || line.ends_with("},")));
  });
}

class BibtexFormat final : public RecordFormat {
 public:
  std::string_view extension() const override { return ".bib"; }

  // An entry ends with a line "}".
  std::size_t last_record_end(const FileText& file) const override {
    if (file.size() >= 2 && file.read(file.size() - 2, 2) == "\n}") return file.size();
    if (const std::size_t found = file.rfind("\n}\n"); found != std::string::npos) {
      return found + 2;
    }
    if (file.read(0, 2) == "}\n") return 1;
    return std::string::npos;
  }

  bool begins_own_record(const FileText& file, std::size_t from) const override {
    std::string line;
    bool first = true;
    bool fits = true;
    file.each_piece(from, [&](std::string_view piece) {
      for (const char c : piece) {
        if (c != '\n') {
          line += c;
          continue;
        }
        if (!fits_entry_line(line, first, true)) {
          fits = false;
          return false;
        }
        first = false;
        line.clear();
      }
      return true;
    });
    return fits && (line.empty() || fits_entry_line(line, first, false));
  }

  bool holds_key(const FileText& file, const RecordKey& key) const override {
    const std::string line = field_line(key.field, bibtex_text(key.value));
    return !line.empty() && file.holds_line(line);
  }

  // A key the file holds already is the same book's when its entry holds the record's first
  // same-work key (its ISBN, or its title); for another book the key gets a letter.
  void fit_to_file(const FileText& file, FormattedRecord& record) const override {
    const std::string base(entry_key(record.text));
    const std::string tail = record.text.substr(entry_start.size() + base.size());
    std::string key = base;
    for (int tries = 1;; ++tries) {
      const std::string key_line = std::string(entry_start) + key + ",\n";
      std::size_t at = file.read(0, key_line.size()) == key_line ? 0 : file.find("\n" + key_line);
      if (at == std::string::npos) break;
      if (at != 0) ++at;
      const std::size_t end = file.find("\n}", at);
      const std::string entry =
          file.read(at, end == std::string::npos ? file.size() - at : end - at);
      if (!record.same_work.empty()) {
        const RecordKey& same = record.same_work.front();
        const std::string line = field_line(same.field, bibtex_text(same.value));
        if ((entry + "\n").find("\n" + line + "\n") != std::string::npos) break;
      }
      key = suffixed_key(base, tries);
    }
    record.text = std::string(entry_start) + key + tail;
  }
};

}  // namespace

std::string bibtex_text(std::string_view text) {
  const std::string line = one_line(text);
  // A brace with its partner is written \{ or \}, which every reader prints as a brace and
  // which still balance as BibTeX counts braces; one without is written as a command that
  // holds none, so that it cannot end the field.
  std::vector<bool> paired(line.size(), false);
  std::vector<std::size_t> open;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '{') {
      open.push_back(at);
    } else if (line[at] == '}' && !open.empty()) {
      paired[open.back()] = paired[at] = true;
      open.pop_back();
    }
  }
  std::string escaped;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    switch (c) {
      case '\\':
        escaped += "\\textbackslash{}";
        break;
      case '{':
        escaped += paired[at] ? "\\{" : "\\textbraceleft{}";
        break;
      case '}':
        escaped += paired[at] ? "\\}" : "\\textbraceright{}";
        break;
      case '^':
        escaped += "\\textasciicircum{}";
        break;
      case '~':
        escaped += "\\textasciitilde{}";
        break;
      case '%':
      case '#':
      case '&':
      case '$':
      case '_':
        escaped += '\\';
        escaped += c;
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

std::string bibtex_names(const NameList& names) {
  std::string list;
  for (const std::string& name : names) {
    if (one_line(name).empty()) continue;
    if (!list.empty()) list += " and ";
    list += bibtex_name(name);
  }
  return list;
}

std::string format_bibtex_record(const BookRecord& record, std::string_view address) {
  std::string out;
  out.reserve(512 + record.abstract.size() + 32 * record.tags.size());
  out.append(entry_start).append(citation_key(record)).append(",\n");
  append_field(out, "author", bibtex_names(record.authors));
  append_field(out, "translator", bibtex_names(record.translators));
  append_field(out, "title", bibtex_text(record.title));
  append_field(out, "subtitle", bibtex_text(record.subtitle));
  append_field(out, "origtitle", bibtex_text(record.original_title));
  append_field(out, "publisher", bibtex_text(record.publisher));
  if (const std::optional<BookDate> date = book_date(record.date)) {
    append_field(out, "date", iso_date(*date));
  }
  append_field(out, "isbn", bibtex_text(record.isbn));
  append_field(out, "series", bibtex_text(record.series));
  append_field(out, "pagetotal", bibtex_text(record.pages));
  append_field(out, "keywords", bibtex_keywords(record.tags));
  append_field(out, "abstract", bibtex_text(record.abstract));
  append_field(out, "langid", langid(record));
  append_field(out, "url", bibtex_url(address));
  out.append(entry_end);
  return out;
}

FormattedRecord bibtex_record(const BookRecord& record, std::string_view address) {
  FormattedRecord formatted{format_bibtex_record(record, address), {}};
  if (!bibtex_text(record.isbn).empty()) {
    formatted.same_work.push_back({"isbn", record.isbn});
  } else {
    formatted.same_work.push_back({"title", record.title});
  }
  return formatted;
}

const RecordFormat& bibtex_format() {
  static const BibtexFormat format;
  return format;
}

}  // namespace quorvel
