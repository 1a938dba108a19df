#include "book/text_cut.h"

#include <re2/re2.h>

#include <stdexcept>

#include "text/utf8.h"

namespace quorvel {

namespace {

void require_marker(std::string_view marker) {
  if (marker.empty()) throw std::invalid_argument("an empty marker occurs everywhere");
}

// Each pattern is compiled on first use and then shared; RE2 objects are safe to share
// between threads. RE2's defaults are the ones wanted: UTF-8 text, a dot that matches no line
// feed, and leftmost-first matching so that "*?" takes the shortest repetition.
const RE2& name_pattern() {
  static const RE2 pattern(R"re(<a .*?">(.*?)</a>)re");
  return pattern;
}

const RE2& tag_pattern() {
  static const RE2 pattern(R"re(<a .*?>(.*?)</a>)re");
  return pattern;
}

const RE2& label_opening_pattern() {
  static const RE2 pattern(R"re(\n[ \t\n]*<span class="pl">)re");
  return pattern;
}

// Each attribute as markup() writes it: a blank, the name, '=' and the value in double quotes,
// which never holds a double quote of its own.
const RE2& block_opening_pattern() {
  static const RE2 pattern(R"re(\[<div(?: [^ ="]+="[^"]*")* id="info"(?: [^ ="]+="[^"]*")*>)re");
  return pattern;
}

const RE2& label_end_pattern() {
  static const RE2 pattern(R"re(:</span>(?:[ \t\n\r\f]|\x{A0})+)re");
  return pattern;
}

std::vector<std::string_view> find_all(const RE2& pattern, std::string_view text) {
  std::vector<std::string_view> captures;
  re2::StringPiece match[2];
  std::size_t start = 0;
  while (start <= text.size() &&
         pattern.Match(text, start, text.size(), RE2::UNANCHORED, match, 2)) {
    captures.emplace_back(match[1].data(), match[1].size());
    const auto end = static_cast<std::size_t>(match[0].data() + match[0].size() - text.data());
    if (end > start) {
      start = end;
      continue;
    }
    // An empty match would be found again at the same place; step over one whole character
    // so that the next search never starts inside a UTF-8 sequence.
    if (start >= text.size()) break;
    start = utf8_next(text, start);
  }
  return captures;
}

}  // namespace

std::vector<std::string_view> cut_at(std::string_view text, std::string_view marker) {
  require_marker(marker);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(marker, start)) != std::string_view::npos;
       start = hit + marker.size()) {
    parts.push_back(text.substr(start, hit - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  require_marker(from);
  std::string result;
  result.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit; (hit = text.find(from, start)) != std::string_view::npos;
       start = hit + from.size()) {
    result.append(text, start, hit - start);
    result.append(to);
  }
  result.append(text.substr(start));
  return result;
}

std::string remove_all(std::string_view text, std::initializer_list<std::string_view> markers) {
  std::string result(text);
  for (const std::string_view marker : markers) {
    if (result.find(marker) != std::string::npos) result = replace_all(result, marker, "");
  }
  return result;
}

std::string remove_label_openings(std::string_view text) {
  std::string result(text);
  RE2::GlobalReplace(&result, label_opening_pattern(), "");
  return result;
}

std::vector<std::string_view> cut_at_label_ends(std::string_view text) {
  std::vector<std::string_view> parts;
  re2::StringPiece match;
  std::size_t start = 0;
  while (label_end_pattern().Match(text, start, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto hit = static_cast<std::size_t>(match.data() - text.data());
    parts.push_back(text.substr(start, hit - start));
    start = hit + match.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string remove_block_openings(std::string_view text) {
  std::string result(text);
  // The usual piece holds no block opening; the pattern then need not run at all.
  if (result.find("[<div") != std::string::npos) {
    RE2::GlobalReplace(&result, block_opening_pattern(), "");
  }
  return result;
}

std::vector<std::string_view> name_links(std::string_view text) {
  return find_all(name_pattern(), text);
}

std::vector<std::string_view> tag_links(std::string_view text) {
  return find_all(tag_pattern(), text);
}

}  // namespace quorvel
