// Arbitrary bytes as a book page: the extraction either gives a record or refuses with a
// ParseError, and a record it gives is valid UTF-8 and formats as exactly one RIS record.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "book/book_parse.h"
#include "fuzz/fuzz_check.h"
#include "ris/ris_write.h"

namespace {

using quorvel::fuzz::check;
using quorvel::fuzz::is_utf8;

// Importers trim a line before they look for its tag, so a line ending the record early would
// read as "ER  -" once leading blanks and tabs are gone.
std::size_t record_ends(std::string_view ris) {
  std::size_t ends = 0;
  std::size_t start = 0;
  while (start < ris.size()) {
    std::size_t end = ris.find('\n', start);
    if (end == std::string_view::npos) end = ris.size();
    std::string_view line = ris.substr(start, end - start);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    for (const std::string_view end_tag : {"ER  -", "ER -"}) {
      if (line.starts_with(end_tag) &&
          (line.size() == end_tag.size() || line[end_tag.size()] == ' ')) {
        ++ends;
      }
    }
    start = end + 1;
  }
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string page(reinterpret_cast<const char*>(data), size);
  quorvel::BookRecord record;
  try {
    record = quorvel::book_parse(page).record;
  } catch (const quorvel::ParseError&) {
    return 0;
  }
  for (const quorvel::BookField& field : quorvel::book_fields) {
    if (const std::string* text = record.text_entry(field.label)) {
      check(is_utf8(*text), "texts are UTF-8");
    }
  }
  for (const quorvel::BookField& field : quorvel::book_fields) {
    if (field.list == nullptr) continue;
    for (const std::string& item : record.*field.list)
      check(is_utf8(item), "list entries are UTF-8");
  }
  const std::string ris = quorvel::format_ris_record(record);
  check(ris.starts_with("TY  - BOOK\n"), "the record opens with its type");
  check(ris.ends_with("\nER  - \n\n"), "the record closes with its end line");
  check(record_ends(ris) == 1, "no value ends the record early");
  return 0;
}
