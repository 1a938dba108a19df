#include "book/book_parse.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "book/criteria_tags.h"
#include "book/person_name.h"
#include "html/html_document.h"
#include "html/html_markup.h"
#include "html/html_select.h"
#include "html/html_walk.h"
#include "html/page_guard.h"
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

// ---- Links ----------------------------------------------------------------------------------

// A link, as the extraction has always counted links: an "a" (HTML or SVG) with at least one
// attribute.
bool is_link(HtmlNode node) { return is_element_named(node, "a") && attribute_count(node) > 0; }

// Series and tags take only links written on one line: a line feed in a link's text or in any
// of its attributes passes it over. Authors' and translators' links lose their line feeds
// instead (see read_names).
bool is_on_one_line(HtmlElement link) { return !holds_anywhere(link, "\n"); }

// `text` without the occurrences of `removed`, found left to right without overlap.
std::string without(std::string_view text, std::string_view removed) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(removed, start)) != std::string_view::npos;
       start = hit + removed.size()) {
    kept.append(text, start, hit - start);
  }
  kept.append(text.substr(start));
  return kept;
}

// Gives one step of `walk` to `seen`, a text first changed by `edit`.
template <typename Edit>
void show(SeenText& seen, const HtmlWalk& walk, HtmlWalk::Step step, Edit edit) {
  if (step == HtmlWalk::Step::text) {
    seen.add(edit(node_text(walk.node())));
  } else {
    seen.add(walk, step);
  }
}

// The text a reader sees in `element`, on one line, each text in it first changed by `edit`.
template <typename Edit>
std::string seen_line(HtmlElement element, Edit edit) {
  SeenText seen(SeenText::Form::one_line);
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    show(seen, walk, step, edit);
  }
  return seen.take();
}

// ---- The title --------------------------------------------------------------------------------

// The title element's text without the site's name: every " (Quorvel)" in it goes, and a title
// written over several lines gives one line, without the indentation.
std::string read_title(const HtmlDocument& page) {
  const std::vector<HtmlElement> titles = select(page, "title");
  if (titles.empty()) throw ParseError(translated("the page has no title element"));
  return seen_line(titles.front(),
                   [](std::string_view text) { return without(text, " (Quorvel)"); });
}

// ---- The information block ----------------------------------------------------------------------

// What separates a label from its value: a blank, a tab, a line feed, a form feed or a no-break
// space, as the site writes " ", "&nbsp;" or the value on the next line.
bool starts_with_gap(std::string_view text) {
  return (!text.empty() && is_ascii_blank(text.front())) || text.starts_with("\xC2\xA0");
}

// Blanks, tabs and line feeds alone.
bool is_blank_run(std::string_view text) {
  return text.find_first_not_of(" \t\n") == std::string_view::npos;
}

// A label's start: a line feed and only blanks, tabs and line feeds up to the label span.
bool is_indentation(std::string_view text) { return text.starts_with('\n') && is_blank_run(text); }

// A label span: a span whose one attribute is class="pl".
bool is_label_span(HtmlNode node) {
  if (!is_html_element(node, "span") || attribute_count(node) != 1) return false;
  const char* classes = attribute(node, "class");
  return classes != nullptr && std::string_view(classes) == "pl";
}

// Whether the text `node` ends a label, and with it the value before: a text ending in ":" as
// the last thing in a span that a gap follows, as in "页数: 302<span>:</span> x".
bool ends_label(HtmlNode node) {
  const HtmlNode span = parent_node(node);
  if (!node_text(node).ends_with(':') || next_sibling(node) != nullptr ||
      !is_html_element(span, "span")) {
    return false;
  }
  const HtmlNode after = next_sibling(span);
  return is_text(after) && starts_with_gap(node_text(after));
}

// Names lose nationality marks and roles; the links' line feeds go, not even leaving a blank.
NameList read_names(const std::vector<HtmlElement>& links) {
  NameList names;
  names.reserve(links.size());
  for (const HtmlElement link : links) {
    names.push_back(
        person_name(seen_line(link, [](std::string_view text) { return without(text, "\n"); })));
  }
  return names;
}

// Several series share the one line importers read a series from, joined by "; "; links without
// text give none.
std::string read_series(const std::vector<HtmlElement>& links) {
  std::string series;
  for (const HtmlElement link : links) {
    if (!is_on_one_line(link)) continue;
    const std::string name = element_text(link);
    if (name.empty()) continue;
    if (!series.empty()) series += "; ";
    series += name;
  }
  return series;
}

// One line of the information block: the nodes between two line breaks (<br>, at whatever depth
// in the block), given step by step as a walk of the block meets them.
class InfoLine {
 public:
  explicit InfoLine(BookRecord& record) : record_(record) {}

  void add(const HtmlWalk& walk, HtmlWalk::Step step);
  // At a line break and at the block's end: the line gives its entry.
  void end();

 private:
  // How far the line has shown the form "<span class="pl">LABEL:</span> value".
  enum class Label {
    block_start,
    indentation,
    span,
    name,
    span_end,
    gap,
    value,
    value_ended,
    none
  };

  void read_label(const HtmlWalk& walk, HtmlWalk::Step step);
  void read_value(const HtmlWalk& walk, HtmlWalk::Step step);

  BookRecord& record_;
  bool names_authors_ = false;
  bool names_translators_ = false;
  bool names_series_ = false;
  std::vector<HtmlElement> links_;  // those that open and close in the line, in order
  HtmlElement open_link_ = nullptr;
  Label label_ = Label::block_start;
  HtmlNode label_span_ = nullptr;
  std::string_view label_name_;
  SeenText value_{SeenText::Form::one_line};
};

void InfoLine::add(const HtmlWalk& walk, HtmlWalk::Step step) {
  const HtmlNode node = walk.node();
  if (step == HtmlWalk::Step::text) {
    const std::string_view text = node_text(node);
    names_authors_ = names_authors_ || contains(text, "作者");
    names_translators_ = names_translators_ || contains(text, "译者");
    names_series_ = names_series_ || contains(text, "丛书");
  } else if (step == HtmlWalk::Step::open && open_link_ == nullptr && is_link(node)) {
    open_link_ = node;
  } else if (step == HtmlWalk::Step::close && node == open_link_) {
    links_.push_back(open_link_);
    open_link_ = nullptr;
  }
  read_label(walk, step);
}

// The value follows its label after a blank, a no-break space or on the next line; the label
// stands first in its line, after the line feed and any indentation, as a span of class "pl"
// holding exactly the label and ":".
void InfoLine::read_label(const HtmlWalk& walk, HtmlWalk::Step step) {
  const HtmlNode node = walk.node();
  const bool text = step == HtmlWalk::Step::text;
  switch (label_) {
    case Label::block_start:
      // The block's first line starts where the block does: its label may stand there, after
      // a line feed as every other line's does, or after none, as in a page saved without the
      // line feeds.
      label_ = Label::span;
      if (!(text && is_blank_run(node_text(node)))) read_label(walk, step);
      break;
    case Label::indentation:
      label_ = text && is_indentation(node_text(node)) ? Label::span : Label::none;
      break;
    case Label::span:
      label_ = step == HtmlWalk::Step::open && is_label_span(node) ? Label::name : Label::none;
      label_span_ = node;
      break;
    case Label::name:
      label_ = Label::none;
      if (text && node_text(node).ends_with(':')) {
        label_ = Label::span_end;
        label_name_ = node_text(node);
        label_name_.remove_suffix(1);
      }
      break;
    case Label::span_end:
      label_ = step == HtmlWalk::Step::close && node == label_span_ ? Label::gap : Label::none;
      break;
    case Label::gap:
      if (!text || !starts_with_gap(node_text(node))) {
        label_ = Label::none;
        break;
      }
      label_ = Label::value;
      read_value(walk, step);
      break;
    case Label::value:
      read_value(walk, step);
      break;
    case Label::value_ended:
    case Label::none:
      break;
  }
}

// A value is the text a reader sees, up to the line's end or the next label's end; it loses
// every "]", as values always have.
void InfoLine::read_value(const HtmlWalk& walk, HtmlWalk::Step step) {
  const auto no_brackets = [](std::string_view text) { return without(text, "]"); };
  if (step == HtmlWalk::Step::text && ends_label(walk.node())) {
    const std::string_view text = node_text(walk.node());
    value_.add(no_brackets(text.substr(0, text.size() - 1)));
    label_ = Label::value_ended;
    return;
  }
  show(value_, walk, step, no_brackets);
}

void InfoLine::end() {
  // A line naming authors is the authors' line, even when it names translators or a series too;
  // the last such line gives the entry.
  if (names_authors_) {
    record_.authors = read_names(links_);
  } else if (names_translators_) {
    record_.translators = read_names(links_);
  } else if (names_series_) {
    record_.series = read_series(links_);
  } else if (label_ == Label::value || label_ == Label::value_ended) {
    // Only a label that is exactly an entry's sets it; others ("定价", "装帧") are not ours.
    if (std::string* entry = record_.text_entry(label_name_)) *entry = value_.take();
  }
  names_authors_ = names_translators_ = names_series_ = false;
  links_.clear();
  open_link_ = nullptr;
  label_ = Label::indentation;
  label_span_ = nullptr;
  label_name_ = {};
  value_.take();
}

void read_info_block(HtmlElement block, BookRecord& record) {
  InfoLine line(record);
  HtmlWalk walk(block);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    if (is_html_element(walk.node(), "br")) {
      if (step == HtmlWalk::Step::open) line.end();
      continue;
    }
    line.add(walk, step);
  }
  line.end();
}

// ---- Tags -------------------------------------------------------------------------------------

// The tag section's links to tag pages, whatever their class (the 2013 layout gives them none),
// or nullopt for a page without that section.
std::optional<NameList> section_tags(const HtmlDocument& page) {
  if (select(page, "#db-tags-section").empty()) return std::nullopt;
  NameList tags;
  for (const HtmlElement link : select(page, "#db-tags-section a")) {
    const char* href = attribute(link, "href");
    if (href == nullptr || !contains(href, "/tag/")) continue;
    if (std::string tag = element_text(link); !tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

// Pages since 2022 draw no tag section; their scripts still hold the book's common tags.
std::optional<NameList> script_tags(const HtmlDocument& page) {
  for (const HtmlElement script : select(page, "script")) {
    if (std::optional<NameList> tags = criteria_tags(raw_text(script))) return tags;
  }
  return std::nullopt;
}

// The first link in `element` or `element` itself, in document order; nullptr for none.
HtmlElement first_link(HtmlElement element) {
  if (is_link(element) && is_on_one_line(element)) return element;
  HtmlWalk walk(element);
  for (HtmlWalk::Step step; (step = walk.next()) != HtmlWalk::Step::end;) {
    if (step == HtmlWalk::Step::open && is_link(walk.node()) && is_on_one_line(walk.node())) {
      return walk.node();
    }
  }
  return nullptr;
}

// The oldest rule, for pages with neither: the first link of each ".indent span .tag", which
// must have one.
NameList tag_class_links(const HtmlDocument& page) {
  NameList tags;
  for (const HtmlElement element : select(page, ".indent span .tag")) {
    const HtmlElement link = first_link(element);
    if (link == nullptr) {
      throw ParseError(message("a tag holds no link: {0}", {excerpt(markup(element))}));
    }
    tags.push_back(element_text(link));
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
  const std::vector<HtmlElement> intros = select(page, "#link-report .intro");
  if (intros.empty()) return;
  HtmlElement intro = intros[0];
  // A long introduction comes twice: cut short with an expand link, then whole. The expand link
  // is known by "javascript" anywhere in the first, its text, its comments or its attributes.
  if (holds_anywhere(intro, "javascript")) {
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

// Whether `wanted` is one of the blank-separated `words`.
bool has_word(std::string_view words, std::string_view wanted) {
  for (std::size_t start = 0;;) {
    const std::size_t end = words.find(' ', start);
    if (words.substr(start, end - start) == wanted) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

std::string trimmed_text(const char* text) {
  return text == nullptr ? std::string() : std::string(trim_blanks(text));
}

std::string og_url(const HtmlDocument& page) {
  for (const HtmlElement meta : head_elements(page, "meta")) {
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
  for (const HtmlElement script : select(page, "script")) {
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
  for (const HtmlElement link : head_elements(page, "link")) {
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

// ---- The subtitle under the title ------------------------------------------------------------

// Today's layout draws the subtitle under the title, outside the information block:
// <h2 class="subtitle"><span property="v:subtitle">...</span></h2>. Empty without one.
std::string heading_subtitle(const HtmlDocument& page) {
  for (const HtmlElement span : select(page, ".subtitle span")) {
    const char* property = attribute(span, "property");
    if (property != nullptr && has_word(property, "v:subtitle")) {
      return seen_line(span, [](std::string_view text) { return text; });
    }
  }
  return {};
}

}  // namespace

ParsedPage book_parse(std::string_view page) {
  if (page.empty()) throw ParseError(translated("the page is empty: the site sent nothing"));
  refuse_hostile_page(page);
  const HtmlDocument document(page);

  ParsedPage parsed;
  BookRecord& record = parsed.record;
  record.title = read_title(document);

  const std::vector<HtmlElement> info = select(document, "#info");
  parsed.info_found = !info.empty();
  for (const HtmlElement block : info) read_info_block(block, record);
  // The block's own line, where a page has one, wins.
  if (record.subtitle.empty()) record.subtitle = heading_subtitle(document);

  record.tags = read_tags(document);
  read_abstract(document, record);
  parsed.page_address = read_page_address(document);
  // Every entry starts empty, so whatever no step set is empty now.
  return parsed;
}

}  // namespace quorvel
