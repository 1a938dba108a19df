/*
 * Turns a book record into a CSL-JSON item and keeps a file of such items as one JSON array.
 * csl_json_record builds the item with format_csl_item, indents it for its place in the array and
 * names the key that tells the same book. CslJsonFormat then edits the file as text: with_record
 * checks it with ItemScan, settles the id and puts the item before the closing bracket, and
 * without_record cuts the same text off the end again. The search for keys, the change of id and
 * the removal depend on the exact spelling and spacing that dump(2) gives an item, so a change of
 * layout must reach them too.
 */
#include "formats/csl_json_format.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "book/book_text.h"
#include "formats/book_parts.h"
#include "record_file/record_file.h"
#include "text/ascii.h"
#include "text/cjk.h"
#include "text/translation.h"

namespace quorvel {
namespace {

using ordered_json = nlohmann::ordered_json;

// Gives an empty array when no name has text, which format_csl_item takes as the sign to leave the
// field out.
ordered_json csl_names(const NameList& names) {
  ordered_json list = ordered_json::array();
  for (const std::string& name : names) {
    const NameParts parts = name_parts(name);
    ordered_json person = ordered_json::object();
    if (!parts.literal.empty()) {
      person["literal"] = parts.literal;
    } else {
      person["family"] = parts.family;
      person["given"] = parts.given;
      if (!parts.suffix.empty()) person["suffix"] = parts.suffix;
    }
    // The test is on the name as given, so a blank entry in the list adds no person with empty
    // fields.
    if (!one_line(name).empty()) list.push_back(std::move(person));
  }
  return list;
}

// A value that is blank once put on one line leaves the field out, so callers pass record fields
// without testing them first.
void set_text(ordered_json& item, const char* field, std::string_view value) {
  std::string line = one_line(value);
  if (!line.empty()) item[field] = std::move(line);
}

std::string keyword_list(const std::vector<std::string>& tags) {
  std::string keywords;
  for (const std::string& tag : tags) {
    const std::string line = one_line(tag);
    if (line.empty()) continue;
    // The separator goes in only once a keyword is there, so a skipped blank tag leaves no stray
    // comma: "a", "", "b" gives "a, b".
    if (!keywords.empty()) keywords += ", ";
    keywords += line;
  }
  return keywords;
}

// The empty view for other languages makes set_text leave "language" out.
std::string_view csl_language(const BookRecord& record) {
  const std::string_view code = language_code(record);
  if (code == "zh") return "zh-CN";
  if (code == "ja") return "ja-JP";
  return {};
}

// `text` with every line but the first indented by two blanks more: an item inside the array.
std::string indented(std::string_view text) {
  std::string out = "  ";
  for (const char c : text) {
    out += c;
    // A line break inside a JSON string is written escaped, so the breaks met here are layout and
    // the added blanks cannot alter a value.
    if (c == '\n') out += "  ";
  }
  return out;
}

// A JSON string as the writer writes it inside an item.
std::string json_string(std::string_view text) { return ordered_json(std::string(text)).dump(); }

// What the file's items say of their ids: each item's id with its ISBN and title, read by a
// SAX pass that holds no tree of the file (which may hold thousands of items). It refuses any
// file that is not one JSON array of objects.
class ItemScan final : public nlohmann::json_sax<nlohmann::json> {
 public:
  // A field stays empty when the item lacks it or holds something other than a string there, such
  // as a numeric id.
  struct Item {
    std::string id, isbn, title;
  };
  std::vector<Item> items;
  std::string problem;  // why the file is no CSL-JSON array; empty while it is

  // Scalars of each kind go through value, which refuses them outside an item; strings alone pass
  // their text on.
  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t) override { return value(nullptr); }
  bool number_unsigned(number_unsigned_t) override { return value(nullptr); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& text) override { return value(&text); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override {
    if (depth_ == 0) return refuse(translated("it holds no JSON array"));
    // An object directly in the array is a new item; deeper ones, such as an author's name, belong
    // to the item already begun.
    if (depth_ == 1) items.emplace_back();
    ++depth_;
    key_.clear();
    return true;
  }
  bool key(string_t& name) override {
    // Keys of nested objects are passed over, so an "id" inside an author is not taken for the
    // item's own.
    if (depth_ == 2) key_ = name;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    // At depth 0 an array is the file's own and at depth 2 or more a field's value; at depth 1 it
    // stands where an item should.
    if (depth_ == 1) return refuse(translated("an item of its array is no JSON object"));
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    return refuse(message("it is no whole JSON text ({0})", {e.what()}));
  }

 private:
  // items.back() is there whenever depth_ is 2, since start_object adds an item before it goes
  // from 1 to 2.
  bool value(const std::string* text) {
    if (depth_ == 0) return refuse(translated("it holds no JSON array"));
    if (depth_ == 1) return refuse(translated("an item of its array is no JSON object"));
    if (depth_ == 2 && text) {
      if (key_ == "id") items.back().id = *text;
      if (key_ == "ISBN") items.back().isbn = *text;
      if (key_ == "title") items.back().title = *text;
    }
    return true;
  }
  // Returning false to the parser ends the pass, so the first problem found is the one reported.
  bool refuse(std::string why) {
    problem = std::move(why);
    return false;
  }

  // 0 outside the array, 1 between its items, 2 among an item's fields, more inside a field's
  // value.
  int depth_ = 0;
  std::string key_;
};

// The place in `text` before `end` where the blanks before it begin.
std::size_t before_blanks(std::string_view text, std::size_t end) {
  while (end > 0 && is_ascii_blank(text[end - 1])) --end;
  return end;
}

// The id line as format_csl_item writes it, inside the array.
std::string id_line(std::string_view id) { return "\"id\": " + json_string(id); }

class CslJsonFormat final : public RecordFormat {
 public:
  std::string_view extension() const override { return ".json"; }
  // Never torn: the file is replaced whole.
  std::size_t last_record_end(const FileText& file) const override { return file.size(); }
  bool begins_own_record(const FileText&, std::size_t) const override { return false; }

  bool holds_key(const FileText& file, const RecordKey& key) const override {
    // A blank value tells no book, so it must not match a field that happens to be empty.
    if (one_line(key.value).empty()) return false;
    // The quotes on both sides make the value match whole, so an ISBN is not found inside a longer
    // one. The ": " is the separator dump(2) writes.
    return file.find(json_string(key.field) + ": " + json_string(one_line(key.value))) !=
           std::string::npos;
  }

  bool rewrites_whole_file() const override { return true; }

  // Returns the new file text together with the item as it was finally written, its id perhaps
  // changed. without_record needs that exact text to find the item again.
  RewrittenFile with_record(const FileText& file, const FormattedRecord& record) const override {
    const std::string text = file.read(0, file.size());
    std::string item = record.text;
    // A file that is empty or blank has no array yet, so one is begun around the item.
    if (trim_blanks(text).empty()) return {"[\n" + item + "\n]\n", item};
    ItemScan scan;
    // The result is not needed, as a failed pass leaves its reason in scan.problem. The parser
    // also refuses text after the array, so "[]x" fails here.
    nlohmann::json::sax_parse(text, &scan);
    if (!scan.problem.empty()) {
      throw RecordFileError(message(
          "the file is no CSL-JSON array that a record can be added to: {0}; it was left as it is",
          {scan.problem}));
    }
    give_unique_id(scan.items, record, item);
    // The scan has shown that the text is one whole array, so its last character that is no blank
    // is the bracket and the subtraction cannot go below zero.
    const std::size_t close = before_blanks(text, text.size()) - 1;  // the array's "]"
    const std::size_t last = before_blanks(text, close);
    // The first item follows the bracket without a comma. For "[]", close and last are both 1 and
    // text[0] is "[", so the result is "[", a line break, the item and the closing bracket.
    const std::string lead = text[last - 1] == '[' ? "\n" : ",\n";
    return {text.substr(0, last) + lead + item + "\n]\n", item};
  }

  // Takes the record off only when it is the array's last item, spelled exactly as it was added.
  // Gives nothing when it is not, and an empty text when it was the sole item.
  std::optional<std::string> without_record(const FileText& file,
                                            std::string_view record) const override {
    const std::string text = file.read(0, file.size());
    const std::size_t end = before_blanks(text, text.size());
    if (end == 0 || text[end - 1] != ']') return std::nullopt;
    const std::size_t item_end = before_blanks(text, end - 1);
    if (!std::string_view(text).substr(0, item_end).ends_with(record)) return std::nullopt;
    const std::size_t before = before_blanks(text, item_end - record.size());
    if (before == 0) return std::nullopt;
    if (text[before - 1] == '[') return std::string();  // no item left
    if (text[before - 1] != ',') return std::nullopt;
    // Cuts before the comma that with_record put in front of the item, so the item before it
    // becomes the last one again.
    return text.substr(0, before - 1) + "\n]\n";
  }

 private:
  // An id the file holds for another book gets a letter; the same book keeps its id.
  static void give_unique_id(const std::vector<ItemScan::Item>& items,
                             const FormattedRecord& record, std::string& item) {
    // The id is read back from the formatted text, since the record carries no separate copy of
    // it.
    const std::optional<ordered_json> parsed = parse_item(item);
    if (!parsed || !parsed->contains("id")) return;
    const std::string base = (*parsed)["id"].get<std::string>();
    const RecordKey* same = record.same_work.empty() ? nullptr : &record.same_work.front();
    const auto same_book = [&](const ItemScan::Item& other) {
      if (!same || one_line(same->value).empty()) return false;
      // The file's value was put on one line when written, so the key is put on one line before
      // they are compared.
      return (same->field == "ISBN" ? other.isbn : other.title) == one_line(same->value);
    };
    std::string id = base;
    // Ends because the file holds finitely many ids and the suffixes do not repeat. With
    // "isbn9787536692930" held by another book, the first pass tries "isbn9787536692930a".
    for (int tries = 1;; ++tries) {
      const auto holder = std::find_if(items.begin(), items.end(),
                                       [&](const ItemScan::Item& other) { return other.id == id; });
      if (holder == items.end() || same_book(*holder)) break;
      id = suffixed_key(base, tries);
    }
    if (id == base) return;
    const std::string old_line = id_line(base);
    // Replacing the one line in the text, rather than dumping the item anew, keeps its
    // indentation.
    item.replace(item.find(old_line), old_line.size(), id_line(id));
  }

  static std::optional<ordered_json> parse_item(std::string_view item) {
    // The false turns exceptions off, so text that does not parse comes back as a discarded value.
    ordered_json parsed = ordered_json::parse(item, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
  }
};

}  // namespace

std::string format_csl_item(const BookRecord& record, std::string_view address) {
  ordered_json item = ordered_json::object();
  // ordered_json keeps the order of insertion, so the order of these statements is the order of
  // the fields in the file.
  item["id"] = citation_key(record);
  item["type"] = "book";
  if (ordered_json authors = csl_names(record.authors); !authors.empty()) {
    item["author"] = std::move(authors);
  }
  if (ordered_json translators = csl_names(record.translators); !translators.empty()) {
    item["translator"] = std::move(translators);
  }
  // CSL has no subtitle: the title holds both, as catalogues and Zotero write them.
  set_text(item, "title", full_title(record));
  set_text(item, "original-title", record.original_title);
  set_text(item, "publisher", record.publisher);
  if (const std::optional<BookDate> date = book_date(record.date)) {
    ordered_json parts = ordered_json::array({date->year});
    if (date->month != 0) parts.push_back(date->month);
    if (date->day != 0) parts.push_back(date->day);
    // CSL wants a list of dates, each a list of numbers, hence the two arrays: January 2008 is
    // [[2008,1]].
    item["issued"] = {{"date-parts", ordered_json::array({parts})}};
  } else if (!one_line(record.date).empty()) {
    item["issued"] = {{"literal", one_line(record.date)}};
  }
  set_text(item, "ISBN", record.isbn);
  set_text(item, "collection-title", record.series);
  set_text(item, "number-of-pages", record.pages);
  set_text(item, "keyword", keyword_list(record.tags));
  set_text(item, "abstract", record.abstract);
  set_text(item, "language", csl_language(record));
  set_text(item, "URL", address);
  // dump throws on a string that is not valid UTF-8, so the record's texts must be UTF-8 by now.
  return item.dump(2);
}

FormattedRecord csl_json_record(const BookRecord& record, std::string_view address) {
  FormattedRecord formatted{indented(format_csl_item(record, address)), {}};
  if (!one_line(record.isbn).empty()) {
    // The names "ISBN" and "title" must be those format_csl_item writes, as holds_key searches the
    // file for them and give_unique_id chooses by them.
    formatted.same_work.push_back({"ISBN", record.isbn});
  } else {
    formatted.same_work.push_back({"title", full_title(record)});
  }
  return formatted;
}

const RecordFormat& csl_json_format() {
  static const CslJsonFormat format;
  return format;
}

}  // namespace quorvel
