#include "book/book_parse.h"

#include <string_view>
#include <vector>

#include "book/html_markup.h"
#include "book/list_text.h"
#include "book/page_guard.h"
#include "book/person_name.h"
#include "book/text_cut.h"
#include "text/ascii.h"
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
  if (titles.empty()) throw ParseError("the page has no title element");
  // A title element written over several lines gives one line, without the indentation.
  return markup_line(remove_all(markup(titles.front()), {"<title>", "</title>", " (Quorvel)"}));
}

// One piece of the information block, between two line breaks.
void read_info_piece(std::string_view piece, book_info_dict& record) {
  if (contains(piece, "作者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.authors = person_names(name_links(one_line));
  } else if (contains(piece, "译者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.translators = person_names(name_links(one_line));
  } else if (contains(piece, "丛书")) {
    const std::vector<std::string> series = link_texts(name_links(piece));
    const std::vector<std::string_view> names(series.begin(), series.end());
    record.series = remove_all(list_text(names), {"['", "']"});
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

std::string read_tags(const HtmlDocument& page) {
  std::string tags;
  for (const HtmlElement element : page.select(".indent span .tag")) {
    const std::string text = markup(element);
    const std::vector<std::string_view> links = tag_links(text);
    if (links.empty()) throw ParseError("a tag holds no link: " + excerpt(text));
    tags.append(markup_line(links.front()));
    tags += ", ";
  }
  return tags;
}

void read_abstract(const HtmlDocument& page, book_info_dict& record) {
  // The book's own introduction. The author's comes further down in the same form, and on a
  // page without the book's it would be the first: it is no abstract of the book.
  const std::vector<HtmlElement> intros = page.select("#link-report .intro");
  if (intros.empty()) return;
  HtmlElement intro = intros[0];
  // A long introduction comes twice: cut short with an expand link, then whole.
  if (contains(markup(intro), "javascript")) {
    if (intros.size() < 2) {
      throw ParseError("the introduction is cut short (it holds an expand link) and the page "
                       "has no full introduction after it");
    }
    intro = intros[1];
  }
  // Importers read the abstract from the tag's own line on, so it must not open with a line
  // feed, and a paragraph must not spread over the lines of the page's source.
  record.abstract = element_lines(intro);
}

bool has_word(std::string_view words, std::string_view wanted) {
  for (const std::string_view word : cut_at(words, " ")) {
    if (word == wanted) return true;
  }
  return false;
}

std::string read_page_address(const HtmlDocument& page) {
  for (const HtmlElement meta : page.head_elements("meta")) {
    const char* property = attribute(meta, "property");
    const char* content = attribute(meta, "content");
    if (property != nullptr && content != nullptr && std::string_view(property) == "og:url" &&
        !trim_blanks(content).empty()) {
      return std::string(trim_blanks(content));
    }
  }
  for (const HtmlElement link : page.head_elements("link")) {
    const char* rel = attribute(link, "rel");
    const char* href = attribute(link, "href");
    if (rel != nullptr && href != nullptr && has_word(rel, "canonical") && !trim_blanks(href).empty()) {
      return std::string(trim_blanks(href));
    }
  }
  return {};
}

}  // namespace

ParsedPage book_parse_page(const PageResult& page) {
  if (!page) throw ParseError("no page: the site answered with a status other than 200");
  if (page->empty()) throw ParseError("the page is empty: the fetch gave up or the site sent nothing");
  refuse_hostile_page(*page);
  const HtmlDocument document(*page);

  ParsedPage parsed;
  book_info_dict& record = parsed.record;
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

book_info_dict book_parse(const PageResult& page) {
  return book_parse_page(page).record;
}

}  // namespace quorvel
