#include "book/page_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "book/book_parse.h"

namespace quorvel {
namespace {

// What the nesting count needs to know about an element's name.
enum Kind : std::uint8_t {
  plain = 0,
  void_element = 1,   // never has content: <br>, <img>
  raw_text = 2,       // content is text up to the end tag: <script>, <style>
  boundary = 4,       // an end tag or an implied close does not reach past it: <table>, <ul>
  closes_same = 8,    // a new one closes an open one of its name: <p>, <li>, <td>
  foreign_root = 16,  // <svg>, <math>: inside them "/>" closes a tag
};

Kind kind_of(std::string_view name) {
  static const std::unordered_map<std::string_view, std::uint8_t> kinds = {
      {"area", void_element}, {"base", void_element}, {"basefont", void_element},
      {"bgsound", void_element}, {"br", void_element}, {"col", void_element},
      {"embed", void_element}, {"frame", void_element}, {"hr", void_element},
      {"img", void_element}, {"image", void_element}, {"input", void_element},
      {"keygen", void_element}, {"link", void_element}, {"meta", void_element},
      {"param", void_element}, {"source", void_element}, {"track", void_element},
      {"wbr", void_element},
      {"script", raw_text}, {"style", raw_text}, {"textarea", raw_text}, {"title", raw_text},
      {"xmp", raw_text}, {"iframe", raw_text}, {"noembed", raw_text}, {"noframes", raw_text},
      // The parser's scope markers, and more: treating more names as boundaries only ever
      // counts deeper than the parser builds, never shallower.
      {"html", boundary}, {"table", boundary}, {"caption", boundary}, {"template", boundary},
      {"applet", boundary}, {"marquee", boundary}, {"object", boundary}, {"button", boundary},
      {"ul", boundary}, {"ol", boundary}, {"dl", boundary}, {"select", boundary},
      {"foreignobject", boundary}, {"desc", boundary},
      {"td", boundary | closes_same}, {"th", boundary | closes_same},
      {"tr", boundary | closes_same}, {"tbody", boundary | closes_same},
      {"thead", boundary | closes_same}, {"tfoot", boundary | closes_same},
      {"p", closes_same}, {"li", closes_same}, {"dt", closes_same}, {"dd", closes_same},
      {"option", closes_same}, {"optgroup", closes_same}, {"rb", closes_same},
      {"rt", closes_same}, {"rtc", closes_same}, {"rp", closes_same},
      {"svg", boundary | foreign_root}, {"math", boundary | foreign_root},
  };
  const auto found = kinds.find(name);
  return found == kinds.end() ? plain : static_cast<Kind>(found->second);
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

// Where `lower_word` next occurs in `text` from `from`, ignoring case; npos when it does not.
std::size_t find_ignoring_case(std::string_view text, std::string_view lower_word, std::size_t from) {
  while (from < text.size()) {
    const void* hit = std::memchr(text.data() + from, '<', text.size() - from);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    if (equals_ignoring_case(text.substr(at, lower_word.size()), lower_word)) return at;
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
  std::string name;  // lower case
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
  while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>') {
    tag.name += lower(html[pos]);
    ++pos;
  }
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') {
      tag.next = pos + 1;
      return tag;
    }
    if (is_space(c)) {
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
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>' &&
           html[pos] != '=') {
      ++pos;
    }
    Attribute attribute{html.substr(name_start, pos - name_start), {}};
    std::size_t after = pos;
    while (after < html.size() && is_space(html[after])) ++after;
    if (after < html.size() && html[after] == '=') {
      pos = after + 1;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        const std::size_t close = html.find(html[pos], pos + 1);
        const std::size_t value_end = close == std::string_view::npos ? html.size() : close;
        attribute.value = html.substr(pos + 1, value_end - pos - 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        const std::size_t value_start = pos;
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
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

// Calls `on_tag` for every start and end tag of `html` in order, skipping comments, doctypes
// and the text of raw-text elements; stops early when `on_tag` returns false.
template <typename OnTag, typename Seen>
void scan_tags(std::string_view html, OnTag on_tag, Seen seen) {
  std::size_t pos = 0;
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
    if (!is_letter(html[name])) {
      if (end) {  // "</" without a name is a bogus comment up to ">"
        const std::size_t close = html.find('>', name);
        if (close == std::string_view::npos) return;
        pos = close + 1;
      }
      continue;
    }
    const Tag tag = read_tag(html, name, end, seen);
    std::size_t next = tag.next;
    switch (on_tag(tag)) {
      case 0:
        return;
      case 2: {  // raw text: skip to the element's own end tag
        const std::string close = "</" + tag.name;
        next = find_ignoring_case(html, close, next);
        if (next == std::string_view::npos) return;
        break;
      }
      default:
        break;
    }
    pos = next;
  }
}

// The stack of open elements, kept as a parser keeps it, with what makes each step O(1):
// where each name last stands on it and where the nearest boundary lies.
class OpenElements {
 public:
  std::size_t depth() const { return names_.size(); }
  bool in_foreign() const { return foreign_ > 0; }

  void push(const std::string& name, Kind kind) {
    const long index = static_cast<long>(names_.size());
    names_.push_back(name);
    kinds_.push_back(kind);
    boundary_below_.push_back((kind & boundary) != 0 ? index
                              : boundary_below_.empty() ? -1
                                                        : boundary_below_.back());
    positions_[name].push_back(index);
    if ((kind & foreign_root) != 0) ++foreign_;
  }

  // Closes the latest open `name` and everything above it, unless a boundary above it stands
  // in the way, as the parser ignores an end tag that is not in scope.
  void close(const std::string& name) {
    const auto found = positions_.find(name);
    if (found == positions_.end() || found->second.empty()) return;
    const long index = found->second.back();
    if (boundary_below_.back() > index) return;
    while (static_cast<long>(names_.size()) > index) pop();
  }

 private:
  void pop() {
    std::vector<long>& at = positions_[names_.back()];
    at.pop_back();
    if ((kinds_.back() & foreign_root) != 0) --foreign_;
    names_.pop_back();
    kinds_.pop_back();
    boundary_below_.pop_back();
  }

  std::vector<std::string> names_;
  std::vector<Kind> kinds_;
  std::vector<long> boundary_below_;
  std::unordered_map<std::string, std::vector<long>> positions_;
  int foreign_ = 0;
};

}  // namespace

PageShape page_shape(std::string_view html) {
  PageShape shape;
  OpenElements open;
  scan_tags(
      html,
      [&](const Tag& tag) -> int {
        shape.attributes = std::max(shape.attributes, tag.attributes);
        if (tag.attributes > max_tag_attributes) return 0;
        const Kind kind = kind_of(tag.name);
        if (tag.end) {
          open.close(tag.name);
          return 1;
        }
        if ((kind & void_element) != 0) return 1;
        if (tag.self_closing && open.in_foreign()) return 1;
        if ((kind & closes_same) != 0) open.close(tag.name);
        open.push(tag.name, kind);
        shape.depth = std::max(shape.depth, open.depth());
        if (shape.depth > max_page_depth) return 0;
        if ((kind & raw_text) != 0 && !open.in_foreign()) {
          open.close(tag.name);
          return 2;
        }
        return 1;
      },
      [](const Attribute&) {});
  return shape;
}

void refuse_hostile_page(std::string_view html) {
  const PageShape shape = page_shape(html);
  if (shape.depth > max_page_depth) {
    throw ParseError("the page nests its elements more than " + std::to_string(max_page_depth) +
                     " deep, which no book page does; it was not read, to keep the capture "
                     "from hanging");
  }
  if (shape.attributes > max_tag_attributes) {
    throw ParseError("the page has a tag with more than " + std::to_string(max_tag_attributes) +
                     " attributes, which no book page has; it was not read, to keep the capture "
                     "from hanging");
  }
}

std::optional<std::string> declared_charset(std::string_view html) {
  std::optional<std::string> charset;
  std::string_view http_equiv;
  std::string_view content;
  std::string_view direct;
  scan_tags(
      html,
      [&](const Tag& tag) -> int {
        // A declaration belongs in the head; the body is not searched.
        if (tag.name == "body") return 0;
        if (tag.end || tag.name != "meta") {
          http_equiv = content = direct = {};
          return (kind_of(tag.name) & raw_text) != 0 && !tag.end ? 2 : 1;
        }
        if (!direct.empty()) {
          charset = std::string(direct);
        } else if (equals_ignoring_case(http_equiv, "content-type")) {
          // "text/html; charset=gbk"
          std::string lowered;
          for (char c : content) lowered += lower(c);
          if (const std::size_t at = lowered.find("charset="); at != std::string::npos) {
            std::string_view value = std::string_view(content).substr(at + 8);
            while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
            const std::size_t stop = value.find_first_of(" \t;\"'");
            charset = std::string(value.substr(0, stop));
          }
        }
        http_equiv = content = direct = {};
        return charset ? 0 : 1;
      },
      [&](const Attribute& attribute) {
        if (equals_ignoring_case(attribute.name, "charset")) direct = attribute.value;
        if (equals_ignoring_case(attribute.name, "http-equiv")) http_equiv = attribute.value;
        if (equals_ignoring_case(attribute.name, "content")) content = attribute.value;
      });
  if (charset) {
    for (char& c : *charset) c = lower(c);
    while (!charset->empty() && is_space(charset->back())) charset->pop_back();
  }
  return charset;
}

}  // namespace quorvel
