#include "book/book_parse.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "book/criteria_tags.h"
#include "html/html_markup.h"
#include "html/page_guard.h"
#include "book/person_name.h"
#include "book/text_cut.h"
#include "text/ascii.h"
#include "text/cjk.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// The start of `text`, short enough for a message, cut between two characters.
std::string excerpt(std::string_view text) {
  constexpr std::size_t limit = 160;
  if (text.size() <= limit) return std::string(text);
  return std::string(utf8_prefix(text, limit)) + "...";
}

// The texts of the links, as a reader sees them.
std::vector<std::string> link_texts(const std::vector<std::string_view>& links) {
  std::vector<std::string> texts;
  texts.reserve(links.size());
  for (const std::string_view link : links) texts.push_back(markup_line(link));
  return texts;
}

NameList person_names(const std::vector<std::string_view>& links) {
  NameList names;
  names.reserve(links.size());
  for (const std::string& text : link_texts(links)) names.push_back(person_name(text));
  return names;
}

std::string read_title(const HtmlDocument& page) {
  const std::vector<HtmlElement> titles = page.select("title");
  if (titles.empty()) throw ParseError(translated("the page has no title element"));
  // A title element written over several lines gives one line, without the indentation.
  return markup_line(remove_all(markup(titles.front()), {"<title>", "</title>", " (Quorvel)"}));
}

// One piece of the information block, between two line breaks.
void read_info_piece(std::string_view piece, BookRecord& record) {
  if (contains(piece, "作者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.authors = person_names(name_links(one_line));
  } else if (contains(piece, "译者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.translators = person_names(name_links(one_line));
  } else if (contains(piece, "丛书")) {
    // Several series share the one line importers read a series from.
    record.series.clear();
    for (const std::string& name : link_texts(name_links(piece))) {
      if (name.empty()) continue;
      if (!record.series.empty()) record.series += "; ";
      record.series += name;
    }
  } else {
    // Indentation before a label span must not hide the label, hence more than the line feed
    // goes; the block's own start tag goes too, as the first label follows it directly.
    const std::string labelled = remove_block_openings(remove_label_openings(piece));
    // The value follows its label after a blank, a no-break space, or on the next line.
    const std::vector<std::string_view> parts = cut_at_label_ends(labelled);
    if (parts.size() < 2) return;
    if (std::string* entry = record.text_entry(parts[0])) {
      *entry = markup_line(remove_all(parts[1], {"<br>", "</br>", "</div>", "]"}));
    }
  }
}

// The tag section's links to tag pages, whatever their class (the 2013 layout gives them none),
// or nullopt for a page without that section.
std::optional<NameList> section_tags(const HtmlDocument& page) {
  if (page.select("#db-tags-section").empty()) return std::nullopt;
  NameList tags;
  for (const HtmlElement link : page.select("#db-tags-section a")) {
    const char* href = attribute(link, "href");
    if (href == nullptr || !contains(href, "/tag/")) continue;
    if (std::string tag = element_text(link); !tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

// Pages since 2022 draw no tag section; their scripts still hold the book's common tags.
std::optional<NameList> script_tags(const HtmlDocument& page) {
  for (const HtmlElement script : page.select("script")) {
    if (std::optional<NameList> tags = criteria_tags(raw_text(script))) return tags;
  }
  return std::nullopt;
}

// The oldest rule, for pages with neither: the first link of each ".indent span .tag".
NameList tag_class_links(const HtmlDocument& page) {
  NameList tags;
  for (const HtmlElement element : page.select(".indent span .tag")) {
    const std::string text = markup(element);
    const std::vector<std::string_view> links = tag_links(text);
    if (links.empty()) throw ParseError(message("a tag holds no link: {0}", {excerpt(text)}));
    tags.push_back(markup_line(links.front()));
  }
  return tags;
}

NameList read_tags(const HtmlDocument& page) {
  if (std::optional<NameList> tags = section_tags(page)) return std::move(*tags);
  if (std::optional<NameList> tags = script_tags(page)) return std::move(*tags);
  return tag_class_links(page);
}

void read_abstract(const HtmlDocument& page, BookRecord& record) {
  // The book's own introduction. The author's comes further down in the same form, and on a
  // page without the book's it would be the first: it is no abstract of the book.
  const std::vector<HtmlElement> intros = page.select("#link-report .intro");
  if (intros.empty()) return;
  HtmlElement intro = intros[0];
  // A long introduction comes twice: cut short with an expand link, then whole.
  if (contains(markup(intro), "javascript")) {
    if (intros.size() < 2) {
      throw ParseError(
          translated("the introduction is cut short (it holds an expand link) and the "
                     "page has no full introduction after it"));
    }
    intro = intros[1];
  }
  // One line: importers read the lines after a tag's line each in their own way, and most lose
  // the paragraphs or the whole record over them.
  record.abstract = one_line(element_lines(intro));
}

bool has_word(std::string_view words, std::string_view wanted) {
  for (const std::string_view word : cut_at(words, " ")) {
    if (word == wanted) return true;
  }
  return false;
}

std::string trimmed_text(const char* text) {
  return text == nullptr ? std::string() : std::string(trim_blanks(text));
}

std::string og_url(const HtmlDocument& page) {
  for (const HtmlElement meta : page.head_elements("meta")) {
    const char* property = attribute(meta, "property");
    if (property != nullptr && std::string_view(property) == "og:url") {
      if (std::string url = trimmed_text(attribute(meta, "content")); !url.empty()) return url;
    }
  }
  return {};
}

// Finds the "url" member of a JSON object as the parser goes, without building the document:
// a page's script may nest arrays a million deep, which as a tree would take hundreds of
// megabytes.
class TopLevelUrl : public nlohmann::json_sax<nlohmann::json> {
 public:
  const std::string& url() const { return url_; }

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& text) override {
    if (url_key_ && url_.empty()) url_ = trim_blanks(text);
    return value();
  }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override {
    // Structured data is one object; an array of them is not what the site writes.
    return depth_ > 0 && open();
  }
  bool key(string_t& name) override {
    url_key_ = depth_ == 1 && name == "url";
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool value() {
    url_key_ = false;
    return true;
  }
  bool open() {
    ++depth_;
    url_key_ = false;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool url_key_ = false;
  std::string url_;
};

// The "url" of the page's structured data, which modern pages give without og:url.
std::string linked_data_url(const HtmlDocument& page) {
  for (const HtmlElement script : page.select("script")) {
    const char* type = attribute(script, "type");
    if (type == nullptr || !equals_ignoring_ascii_case(trim_blanks(type), "application/ld+json"))
      continue;
    TopLevelUrl found;
    // Only a document that parses whole counts, as a browser's JSON.parse would take it.
    if (nlohmann::json::sax_parse(raw_text(script), &found) && !found.url().empty())
      return found.url();
  }
  return {};
}

std::string canonical_link(const HtmlDocument& page) {
  for (const HtmlElement link : page.head_elements("link")) {
    const char* rel = attribute(link, "rel");
    if (rel != nullptr && has_word(rel, "canonical")) {
      if (std::string url = trimmed_text(attribute(link, "href")); !url.empty()) return url;
    }
  }
  return {};
}

std::string read_page_address(const HtmlDocument& page) {
  if (std::string url = og_url(page); !url.empty()) return url;
  if (std::string url = linked_data_url(page); !url.empty()) return url;
  return canonical_link(page);
}

}  // namespace

ParsedPage book_parse_page(std::string_view page) {
  if (page.empty()) throw ParseError(translated("the page is empty: the site sent nothing"));
  refuse_hostile_page(page);
  const HtmlDocument document(page);

  ParsedPage parsed;
  BookRecord& record = parsed.record;
  record.title = read_title(document);

  const std::vector<HtmlElement> info = document.select("#info");
  parsed.info_found = !info.empty();
  const std::string info_text = markup_list_text(info);
  for (const std::string_view piece : cut_at(info_text, "<br/>")) read_info_piece(piece, record);

  record.tags = read_tags(document);
  read_abstract(document, record);
  parsed.page_address = read_page_address(document);
  // Every entry starts empty, so whatever no step set is empty now.
  return parsed;
}

BookRecord book_parse(std::string_view page) { return book_parse_page(page).record; }

}  // namespace quorvel
