#include "html/page_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/parse_error.h"
#include "text/ascii.h"
#include "text/translation.h"

namespace quorvel {
namespace {

// What the nesting count needs to know about an element's name.
enum Kind : std::uint16_t {
  plain = 0,
  void_element = 1,   // never has content: <br>, <img>
  raw_text = 2,       // content is text up to the end tag: <script>, <style>
  boundary = 4,       // an end tag or an implied close does not reach past it: <table>, <ul>
  closes_same = 8,    // a new one closes an open one of its name: <p>, <li>, <td>
  foreign_root = 16,  // <svg>, <math>: inside them "/>" closes a tag
  formatting = 32,    // <b>, <a>: closed by another element's end, the parser opens it again
  breaks_out = 64,    // inside <svg> or <math>, closes them: <div>, <p>, <b>
  integration = 128,  // inside <svg> or <math>, holds HTML again: <foreignObject>, <mi>
  special = 256,      // an end tag of an ordinary element does not close past it: <div>, <li>
  reopens = 512,      // special, yet opens closed formatting elements again first: <img>, <object>
};

Kind kind_of(std::string_view name) {
  static const std::unordered_map<std::string_view, std::uint16_t> kinds = [] {
    std::unordered_map<std::string_view, std::uint16_t> table;
    const auto add = [&table](std::initializer_list<std::string_view> names, std::uint16_t kind) {
      for (std::string_view each : names) table[each] |= kind;
    };
    add({"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "img", "image",
         "input", "keygen", "link", "meta", "param", "source", "track", "wbr"},
        void_element);
    add({"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"}, raw_text);
    // The parser's scope markers, and more: treating more names as boundaries only ever counts
    // deeper than the parser builds, never shallower.
    add({"html",   "table", "caption", "template", "applet",        "marquee",       "object",
         "button", "ul",    "ol",      "dl",       "select",        "foreignobject", "desc",
         "td",     "th",    "tr",      "tbody",    "thead",         "tfoot",         "mi",
         "mo",     "mn",    "ms",      "mtext",    "annotation-xml"},
        boundary);
    // clang-format off
    add({"address", "applet", "area", "article", "aside", "base", "basefont", "bgsound",
         "blockquote", "body", "br", "button", "caption", "center", "col", "colgroup", "dd",
         "details", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption", "figure",
         "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head",
         "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link",
         "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
         "object", "ol", "p", "param", "plaintext", "pre", "script", "search", "section",
         "select", "source", "style", "summary", "table", "tbody", "td", "template", "textarea",
         "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp", "mi", "mo", "mn",
         "ms", "mtext", "annotation-xml", "foreignobject", "desc"},
        special);
    // clang-format on
    add({"applet", "marquee", "object", "area", "br", "embed", "img", "keygen", "wbr", "input",
         "select", "xmp", "iframe", "noembed"},
        reopens);
    add({"td", "th", "tr", "tbody", "thead", "tfoot", "p", "li", "dt", "dd", "option", "optgroup",
         "rb", "rt", "rtc", "rp"},
        closes_same);
    add({"svg", "math"}, foreign_root);
    add({"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
         "u"},
        formatting);
    add({"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
         "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
         "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
         "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
         "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"},
        breaks_out);
    add({"foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"},
        integration);
    return table;
  }();
  const auto found = kinds.find(name);
  return found == kinds.end() ? plain : static_cast<Kind>(found->second);
}

// Where `lower_word` next occurs in `text` from `from`, ignoring case; npos when it does not.
std::size_t find_ignoring_case(std::string_view text, std::string_view lower_word,
                               std::size_t from) {
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (equals_ignoring_ascii_case(text.substr(at, lower_word.size()), lower_word)) return at;
    from = at + 1;
  }
  return std::string_view::npos;
}

struct Attribute {
  std::string_view name;
  std::string_view value;
};

// One tag as the tokenizer reads it.
struct Tag {
  std::string name;                 // lower case
  std::string_view attribute_text;  // as written, between the name and the tag's end
  bool text_before = false;         // text other than blanks stands between it and the tag before
  bool end = false;
  bool self_closing = false;
  std::size_t attributes = 0;
  std::size_t next = 0;  // where the text after the tag starts
};

// Reads the tag whose name starts at `pos` (just after "<" or "</"), counting its attributes and
// handing each to `seen` while it returns true.
template <typename Seen>
Tag read_tag(std::string_view html, std::size_t pos, bool end, Seen seen) {
  Tag tag;
  tag.end = end;
  while (pos < html.size() && !is_ascii_blank(html[pos]) && html[pos] != '/' && html[pos] != '>') {
    tag.name += ascii_lower(html[pos]);
    ++pos;
  }
  const std::size_t attributes_start = pos;
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') {
      tag.attribute_text = html.substr(attributes_start, pos - attributes_start);
      tag.next = pos + 1;
      return tag;
    }
    if (is_ascii_blank(c)) {
      ++pos;
      continue;
    }
    if (c == '/') {
      tag.self_closing = pos + 1 < html.size() && html[pos + 1] == '>';
      ++pos;
      continue;
    }
    const std::size_t name_start = pos;
    // A name's first character may be "=", as the tokenizer allows.
    ++pos;
    while (pos < html.size() && !is_ascii_blank(html[pos]) && html[pos] != '/' &&
           html[pos] != '>' && html[pos] != '=') {
      ++pos;
    }
    Attribute attribute{html.substr(name_start, pos - name_start), {}};
    std::size_t after = pos;
    while (after < html.size() && is_ascii_blank(html[after])) ++after;
    if (after < html.size() && html[after] == '=') {
      pos = after + 1;
      while (pos < html.size() && is_ascii_blank(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const std::size_t close = html.find(html[pos], pos + 1);
        const std::size_t value_end = close == std::string_view::npos ? html.size() : close;
        attribute.value = html.substr(pos + 1, value_end - pos - 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        const std::size_t value_start = pos;
        while (pos < html.size() && !is_ascii_blank(html[pos]) && html[pos] != '>') ++pos;
        attribute.value = html.substr(value_start, pos - value_start);
      }
    }
    ++tag.attributes;
    if (!end) seen(attribute);
    if (tag.attributes > max_tag_attributes) {
      tag.next = html.size();
      return tag;
    }
  }
  tag.next = html.size();
  return tag;
}

// Calls `on_tag` for every start and end tag of `html` in order, skipping comments and
// doctypes. `on_tag` returns 0 to stop, 1 to go on, 2 to pass the element's text up to its end
// tag (or the page's end) to `on_raw` instead of reading it as markup.
template <typename OnTag, typename Seen, typename OnRaw>
void scan_tags(std::string_view html, OnTag on_tag, Seen seen, OnRaw on_raw) {
  std::size_t pos = 0;
  std::size_t text_start = 0;  // where the text after the last tag begins
  while (pos < html.size()) {
    const void* hit = std::memchr(html.data() + pos, '<', html.size() - pos);
    if (hit == nullptr) return;
    pos = static_cast<std::size_t>(static_cast<const char*>(hit) - html.data()) + 1;
    if (pos >= html.size()) return;
    const char c = html[pos];
    if (c == '!') {
      // A comment runs to "-->"; a doctype or other declaration to ">".
      if (html.substr(pos, 3) == "!--") {
        const std::size_t close = html.find("-->", pos + 3);
        if (close == std::string_view::npos) return;
        pos = close + 3;
      } else {
        const std::size_t close = html.find('>', pos);
        if (close == std::string_view::npos) return;
        pos = close + 1;
      }
      continue;
    }
    if (c == '?') {
      const std::size_t close = html.find('>', pos);
      if (close == std::string_view::npos) return;
      pos = close + 1;
      continue;
    }
    const bool end = c == '/';
    const std::size_t name = end ? pos + 1 : pos;
    if (name >= html.size()) return;
    if (!is_ascii_letter(html[name])) {
      if (end) {  // "</" without a name is a bogus comment up to ">"
        const std::size_t close = html.find('>', name);
        if (close == std::string_view::npos) return;
        pos = close + 1;
      }
      continue;
    }
    Tag tag = read_tag(html, name, end, seen);
    for (std::size_t at = text_start; at + 1 < pos; ++at) {
      if (!is_ascii_blank(html[at])) {
        tag.text_before = true;
        break;
      }
    }
    std::size_t next = tag.next;
    switch (on_tag(tag)) {
      case 0:
        return;
      case 2: {  // raw text: up to the element's own end tag
        const std::string close = "</" + tag.name;
        const std::size_t stop = find_ignoring_case(html, close, next);
        on_raw(html.substr(next,
                           stop == std::string_view::npos ? std::string_view::npos : stop - next));
        if (stop == std::string_view::npos) return;
        next = stop;
        break;
      }
      default:
        break;
    }
    pos = next;
    text_start = next;
  }
}

enum class Space : std::uint8_t { html, foreign, unsure };

// The stack of open elements, kept as a parser keeps it, with what makes each step O(1):
// where each name last stands on it and where the nearest boundary lies. A formatting element
// closed by another element's end tag stays on the parser's list of active formatting elements
// and is opened again by the next text; it counts as open ("dangling") until its own end tag,
// at most three alike, as the parser keeps at most three elements of one name and attributes.
class OpenElements {
 public:
  std::size_t depth() const { return names_.size() + dangling_; }
  std::size_t reopened() const { return reopened_; }

  /// What a new element would be: HTML; SVG or MathML, where "/>" closes any tag and no text
  /// is raw; or, under an <annotation-xml> whose content depends on its encoding, either.
  Space space() const { return inner_.empty() ? Space::html : inner_.back(); }

  /// Whether an SVG or MathML element is open anywhere.
  bool any_foreign() const { return latest("svg") >= 0 || latest("math") >= 0; }

  /// Whether the nearest <select> is open above the nearest <template>: the parser then ignores
  /// most tags, and with them their raw text.
  bool in_select() const { return latest("select") > latest("template"); }

  /// Closes SVG and MathML elements down to one that holds HTML, as an HTML tag does.
  void leave_foreign() {
    while (space() == Space::foreign) pop(false);
  }

  /// Opens `name` as an element of `space`, with the attributes written `attribute_text` (which
  /// must outlive this stack: it points into the page).
  void push(const std::string& name, Kind kind, std::string_view attribute_text, Space space) {
    // Only formatting elements are told apart by their attributes; each tag's are looked up
    // once, so the page's length bounds the work however often the element is opened again.
    push_with(name, kind, (kind & formatting) != 0 ? attributes_id(attribute_text) : 0, space);
  }

 private:
  // An element whose attribute text is known by the number attributes_id gave it.
  void push_with(const std::string& name, Kind kind, std::size_t attributes, Space space) {
    const long index = static_cast<long>(names_.size());
    inner_.push_back(space == Space::foreign ? inside_foreign(name, kind) : space);
    names_.push_back(name);
    kinds_.push_back(kind);
    keys_.push_back(attributes);
    boundary_below_.push_back((kind & boundary) != 0    ? index
                              : boundary_below_.empty() ? -1
                                                        : boundary_below_.back());
    special_below_.push_back((kind & special) != 0    ? index
                             : special_below_.empty() ? -1
                                                      : special_below_.back());
    positions_[name].push_back(index);
  }

  // The same number for the same attribute text, whichever tag it stands in.
  std::size_t attributes_id(std::string_view attribute_text) {
    return attribute_ids_.try_emplace(attribute_text, attribute_ids_.size()).first->second;
  }

 public:
  // Closes the latest open `name` and everything above it, as the parser does for an end tag:
  // unless, for a special or formatting element, a scope boundary stands above it, or, for any
  // other, a special element does.
  void close(const std::string& name, Kind kind) {
    const auto found = positions_.find(name);
    if (found == positions_.end() || found->second.empty()) {
      forget_dangling(name);
      return;
    }
    const long index = found->second.back();
    const bool scoped = (kind & (special | formatting | closes_same)) != 0;
    if ((scoped ? boundary_below_ : special_below_).back() > index) return;
    while (static_cast<long>(names_.size()) > index + 1) pop(true);
    pop(false);
  }

 private:
  void pop(bool implied) {
    if (implied && (kinds_.back() & formatting) != 0) {
      std::size_t& alike = dangling_alike_[{names_.back(), keys_.back()}];
      if (alike < 3) {
        ++alike;
        ++dangling_;
        dangling_keys_[names_.back()].push_back(keys_.back());
      }
    }
    std::vector<long>& at = positions_[names_.back()];
    at.pop_back();
    inner_.pop_back();
    names_.pop_back();
    kinds_.pop_back();
    keys_.pop_back();
    boundary_below_.pop_back();
    special_below_.pop_back();
  }

 public:
  /// Opens again every formatting element closed by another's end tag, as the parser does
  /// before most tags and text.
  void reopen_dangling() {
    if (dangling_ == 0) return;
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (auto& [name, list] : dangling_keys_) {
      for (const std::size_t attributes : list) keys.emplace_back(name, attributes);
      list.clear();
    }
    dangling_alike_.clear();
    dangling_ = 0;
    reopened_ += keys.size();
    for (const auto& [name, attributes] : keys) {
      push_with(name, kind_of(name), attributes, space());
    }
  }

  /// Closes an open `name` as a new `name` does: <p> one in scope; <li>, <dd>, <dt> one with
  /// no special element above it; the rest only when it is the current element.
  void close_same(const std::string& name, Kind kind) {
    const long index = latest(name);
    if (index < 0) return;
    bool closes = index + 1 == static_cast<long>(names_.size());
    if (name == "p") {
      closes = true;
    } else if (name == "li" || name == "dd" || name == "dt") {
      closes = special_below_.back() <= index;
    }
    if (closes) close(name, kind);
  }

 private:
  // An end tag whose element is no longer open takes one of its name off the parser's list.
  void forget_dangling(const std::string& name) {
    const auto found = dangling_keys_.find(name);
    if (found == dangling_keys_.end() || found->second.empty()) return;
    --dangling_alike_[{name, found->second.back()}];
    found->second.pop_back();
    --dangling_;
  }

  std::vector<std::string> names_;
  std::vector<Kind> kinds_;
  std::vector<std::size_t> keys_;  // the attributes_id of formatting elements; 0 for others
  std::vector<long> boundary_below_;
  std::vector<long> special_below_;
  std::unordered_map<std::string, std::vector<long>> positions_;
  std::unordered_map<std::string_view, std::size_t> attribute_ids_;
  // Dangling formatting elements by name and attributes, and their attributes by name.
  std::map<std::pair<std::string, std::size_t>, std::size_t> dangling_alike_;
  std::unordered_map<std::string, std::vector<std::size_t>> dangling_keys_;
  std::size_t dangling_ = 0;
  std::size_t reopened_ = 0;
  std::vector<Space> inner_;  // what an element opened inside each one would be

  // What an element opened inside the foreign element `name` would be: HTML again inside the
  // integration points (<foreignObject>, <desc>, <title> of SVG; <mi> and kin of MathML).
  Space inside_foreign(const std::string& name, Kind kind) const {
    if (name == "annotation-xml") return Space::unsure;
    if ((kind & integration) == 0) return Space::foreign;
    const bool in_svg = latest("svg") > latest("math");
    const bool svg_point = name == "foreignobject" || name == "desc" || name == "title";
    return svg_point == in_svg ? Space::html : Space::foreign;
  }

  long latest(const std::string& name) const {
    const auto found = positions_.find(name);
    return found == positions_.end() || found->second.empty() ? -1 : found->second.back();
  }
};

// Counts the nesting of one page, or of the text of one raw-text element read as markup.
class ShapeCounter {
 public:
  explicit ShapeCounter(bool inside_raw_text) : inside_raw_text_(inside_raw_text) {}

  PageShape count(std::string_view html) {
    scan_tags(
        html, [this](const Tag& tag) { return on_tag(tag); },
        [this](const Attribute& attribute) { on_attribute(attribute); },
        [this](std::string_view text) { on_raw(text); });
    return shape_;
  }

  std::size_t open_depth() const { return open_.depth() + raw_depth_; }

 private:
  int on_tag(const Tag& tag) {
    shape_.attributes = std::max(shape_.attributes, tag.attributes);
    if (tag.attributes > max_tag_attributes) return 0;
    const Kind kind = kind_of(tag.name);
    // Text, and most start tags that are not blocks, open again the formatting elements that
    // another element's end closed.
    if (tag.text_before) open_.reopen_dangling();
    if (tag.end) {
      open_.close(tag.name, kind);
      return 1;
    }
    if (++shape_.elements > max_page_elements) return 0;
    if ((kind & special) == 0 || (kind & reopens) != 0) open_.reopen_dangling();
    shape_.reopened = std::max(shape_.reopened, open_.reopened());
    if (shape_.reopened > max_reopened_elements) return 0;
    // An HTML tag inside SVG or MathML closes them; <font> only with its HTML attributes.
    const bool html_tag = (kind & breaks_out) != 0 && (tag.name != "font" || font_styled_);
    font_styled_ = false;
    Space space = open_.space();
    if (html_tag && space == Space::foreign) open_.leave_foreign();
    if (html_tag) space = Space::html;
    if ((kind & foreign_root) != 0) space = Space::foreign;
    // HTML ignores "/>" on an element that may have content, and a void element has none;
    // in SVG and MathML every name may have content unless "/>" says otherwise. Unsure,
    // the element counts unless both say it has no content.
    const bool is_void = (kind & void_element) != 0;
    if (space == Space::html      ? is_void
        : space == Space::foreign ? tag.self_closing
                                  : is_void && tag.self_closing) {
      return 1;
    }
    const bool as_html = space == Space::html;
    if (as_html && tag.name == "textarea" && open_.in_select())
      open_.close("select", kind_of("select"));
    if (as_html && (kind & closes_same) != 0) open_.close_same(tag.name, kind);
    const bool raw = !inside_raw_text_ && as_html && (kind & raw_text) != 0 &&
                     !open_.any_foreign() && (!open_.in_select() || tag.name == "script");
    open_.push(tag.name, kind, tag.attribute_text, space);
    shape_.depth = std::max(shape_.depth, open_depth());
    if (shape_.depth > max_page_depth) return 0;
    if (raw) {
      open_.close(tag.name, kind);
      return 2;
    }
    return 1;
  }

  void on_attribute(const Attribute& attribute) {
    for (std::string_view styling : {"color", "face", "size"}) {
      if (equals_ignoring_ascii_case(attribute.name, styling)) font_styled_ = true;
    }
  }

  // The parser may read as markup what this count takes for raw text (the rules for when it
  // does are many). So the text is counted as markup too, nested where it stands, and what it
  // would leave open stays counted: never shallower than the parser, whichever way it reads.
  void on_raw(std::string_view text) {
    ShapeCounter inner(true);
    const PageShape inner_shape = inner.count(text);
    shape_.attributes = std::max(shape_.attributes, inner_shape.attributes);
    shape_.reopened += inner_shape.reopened;
    shape_.elements += inner_shape.elements;
    shape_.depth = std::max(shape_.depth, open_depth() + inner_shape.depth);
    raw_depth_ += inner.open_depth();
  }

  bool inside_raw_text_;
  OpenElements open_;
  PageShape shape_;
  std::size_t raw_depth_ = 0;  // left open by raw text read as markup
  bool font_styled_ = false;   // the tag being read has a color, face or size attribute
};

}  // namespace

PageShape page_shape(std::string_view html) {
  PageShape shape = ShapeCounter(false).count(html);
  shape.depth = std::min(shape.depth, max_page_depth + 1);
  shape.attributes = std::min(shape.attributes, max_tag_attributes + 1);
  shape.reopened = std::min(shape.reopened, max_reopened_elements + 1);
  shape.elements = std::min(shape.elements, max_page_elements + 1);
  return shape;
}

void refuse_hostile_page(std::string_view html) {
  const PageShape shape = page_shape(html);
  // Checked in this order, so that a page past several limits is refused for the first.
  const struct {
    std::size_t found;
    std::size_t limit;
    const char* why;  // {0}: the limit
  } checks[] = {
      {shape.depth, max_page_depth,
       N_("the page nests its elements more than {0} deep, which no book page does; it was not "
          "read, to keep the capture from hanging")},
      {shape.elements, max_page_elements,
       N_("the page has more than {0} elements, which no book page has; it was not read, to keep "
          "the capture from hanging")},
      {shape.reopened, max_reopened_elements,
       N_("the page would make the parser open its bold, italic and other formatting elements "
          "again more than {0} times, which no book page does; it was not read, to keep the "
          "capture from hanging")},
      {shape.attributes, max_tag_attributes,
       N_("the page has a tag with more than {0} attributes, which no book page has; it was not "
          "read, to keep the capture from hanging")},
  };
  for (const auto& check : checks) {
    if (check.found > check.limit)
      throw ParseError(message(check.why, {std::to_string(check.limit)}));
  }
}

}  // namespace quorvel
