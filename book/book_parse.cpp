#include "book/book_parse.h"

#include <string_view>
#include <vector>

#include "book/html_markup.h"
#include "book/list_text.h"
#include "book/page_guard.h"
#include "book/text_cut.h"
#include "fetch/text_decode.h"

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

NameList names(const std::vector<std::string_view>& links) {
  return NameList(links.begin(), links.end());
}

std::string read_title(const HtmlDocument& page) {
  const std::vector<HtmlElement> titles = page.select("title");
  if (titles.empty()) throw ParseError("the page has no title element");
  const std::string title = remove_all(markup(titles.front()), {"<title>", "</title>", " (Quorvel)"});
  // A title element written over several lines would otherwise begin the title with a line
  // feed and the blanks of its indentation, and end it with another line feed.
  return std::string(trim_blanks(title));
}

// One piece of the information block, between two line breaks.
void read_info_piece(std::string_view piece, book_info_dict& record) {
  if (contains(piece, "作者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.authors = names(name_links(one_line));
  } else if (contains(piece, "译者")) {
    const std::string one_line = remove_all(piece, {"\n"});
    record.translators = names(name_links(one_line));
  } else if (contains(piece, "丛书")) {
    record.series = remove_all(list_text(name_links(piece)), {"['", "']"});
  } else {
    // Indentation before a label span must not hide the label, hence more than the line feed
    // goes; the block's own start tag goes too, as the first label follows it directly.
    const std::string labelled =
        remove_all(remove_label_openings(piece), {"[<div class=\"\" id=\"info\">"});
    const std::vector<std::string_view> parts = cut_at(labelled, ":</span> ");
    if (parts.size() < 2) return;
    if (std::string* entry = record.text_entry(parts[0])) {
      *entry = remove_all(parts[1], {"<br>", "</br>", "</div>", "]"});
    }
  }
}

std::string read_tags(const HtmlDocument& page) {
  std::string tags;
  for (const HtmlElement element : page.select(".indent span .tag")) {
    const std::string text = markup(element);
    const std::vector<std::string_view> links = tag_links(text);
    if (links.empty()) throw ParseError("a tag holds no link: " + excerpt(text));
    tags.append(links.front());
    tags += ", ";
  }
  return tags;
}

void read_abstract(const HtmlDocument& page, book_info_dict& record) {
  const std::vector<HtmlElement> intros = page.select(".intro");
  if (intros.empty()) return;
  std::string text = markup(intros[0]);
  // A long introduction comes twice: cut short with an expand link, then whole.
  if (contains(text, "javascript")) {
    if (intros.size() < 2) {
      throw ParseError("the introduction is cut short (it holds an expand link) and the page "
                       "has no full introduction after it");
    }
    text = markup(intros[1]);
  }
  record.abstract =
      replace_all(remove_all(text, {"<p>", "<div class=\"intro\">", "</div>"}), "</p>", "\n");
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
  // Every entry starts empty, so whatever no step set is empty now.
  return parsed;
}

book_info_dict book_parse(const PageResult& page) {
  return book_parse_page(page).record;
}

}  // namespace quorvel
