#include "fetch/url_resolve.h"

#include <optional>
#include <string_view>

#include "text/ascii.h"

// A resolver of our own: libcurl's URL API resolves references, but the Windows build has no
// libcurl, and WinHTTP's WinHttpCrackUrl and WinHttpCreateUrl only split and join absolute
// addresses. This one serves both systems, so that they follow a chain alike.

namespace quorvel {

namespace {

/// The five parts of a URI reference (RFC 3986, appendix B); an absent part is nullopt.
struct Reference {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

bool is_scheme_char(char c, bool first) {
  if (first) return is_ascii_letter(c);
  return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

Reference split(std::string_view text) {
  Reference parts;
  if (const std::size_t hash = text.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(text.substr(hash + 1));
    text = text.substr(0, hash);
  }
  if (const std::size_t mark = text.find('?'); mark != std::string_view::npos) {
    parts.query = std::string(text.substr(mark + 1));
    text = text.substr(0, mark);
  }
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon != std::string_view::npos && colon > 0 &&
      (slash == std::string_view::npos || colon < slash)) {
    bool scheme = true;
    for (std::size_t i = 0; i < colon; ++i) scheme = scheme && is_scheme_char(text[i], i == 0);
    if (scheme) {
      parts.scheme = std::string(text.substr(0, colon));
      text.remove_prefix(colon + 1);
    }
  }
  if (text.starts_with("//")) {
    text.remove_prefix(2);
    const std::size_t end = text.find('/');
    parts.authority = std::string(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
  }
  parts.path = std::string(text);
  return parts;
}

/// RFC 3986, section 5.2.4.
std::string remove_dot_segments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./") || input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const std::size_t last = output.rfind('/');
      output.erase(last == std::string::npos ? 0 : last);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', input.starts_with('/') ? 1 : 0);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

/// RFC 3986, section 5.2.3.
std::string merge(const Reference& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  const std::size_t last = base.path.rfind('/');
  return last == std::string::npos ? path : base.path.substr(0, last + 1) + path;
}

std::string joined(const Reference& target) {
  std::string text;
  if (target.scheme) text += *target.scheme + ":";
  if (target.authority) text += "//" + *target.authority;
  text += target.path;
  if (target.query) text += "?" + *target.query;
  if (target.fragment) text += "#" + *target.fragment;
  return text;
}

std::string percent_encoded(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f) {
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0xf];
    } else {
      encoded += c;
    }
  }
  return encoded;
}

}  // namespace

std::string resolve_reference(const std::string& base, const std::string& reference) {
  const Reference from = split(base);
  // Surrounding blanks are no part of a header's value.
  const Reference given = split(percent_encoded(trim_blanks(reference)));
  Reference target;
  if (given.scheme) {
    target = given;
    target.path = remove_dot_segments(given.path);
  } else {
    target.scheme = from.scheme;
    if (given.authority) {
      target.authority = given.authority;
      target.path = remove_dot_segments(given.path);
      target.query = given.query;
    } else {
      target.authority = from.authority;
      if (given.path.empty()) {
        target.path = from.path;
        target.query = given.query ? given.query : from.query;
      } else {
        target.path =
            remove_dot_segments(given.path.starts_with('/') ? given.path : merge(from, given.path));
        target.query = given.query;
      }
    }
    target.fragment = given.fragment;
  }
  return joined(target);
}

}  // namespace quorvel
