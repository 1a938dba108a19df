#include "fetch/default_headers.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/file_read.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

constexpr std::string_view program_folder = "quorvel2ris";
constexpr std::string_view cookie_file_name = "cookie";
constexpr std::string_view cookie_header_name = "Cookie:";

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

/// The lines of `text`, split at any line end.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_line_end(text[i])) continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

/// Whether `c` may stand in a header's name (HTTP's token characters).
bool is_token_character(char c) {
  return is_ascii_letter(c) || is_ascii_digit(c) ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

/// The name of the header line `line` ("Cookie" of "Cookie: a=1", ":authority" of HTTP/2's
/// ":authority: example.org"), or std::nullopt when it is no header line.
std::optional<std::string_view> header_name(std::string_view line) {
  const std::size_t colon = line.find(':', line.starts_with(':') ? 1 : 0);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = line.substr(0, colon);
  const std::string_view token = name.starts_with(':') ? name.substr(1) : name;
  if (token.empty() || !std::all_of(token.begin(), token.end(), is_token_character))
    return std::nullopt;
  return name;
}

/// Whether `line` is a request's first line: "GET /subject/1/ HTTP/2".
bool is_request_line(std::string_view line) {
  const std::size_t method_end = line.find(' ');
  if (method_end == 0 || method_end == std::string_view::npos) return false;
  const std::size_t target_end = line.find(' ', method_end + 1);
  return target_end != std::string_view::npos && target_end > method_end + 1 &&
         line.substr(target_end + 1).starts_with("HTTP/");
}

/// The Cookie lines' values of a browser's request headers, joined as HTTP/2 joins them.
std::string cookie_of_request_headers(std::string_view text) {
  std::string cookie;
  bool cookie_line = false;
  bool first = true;
  for (const std::string_view line : lines_of(text)) {
    if (trim_blanks(line).empty()) continue;
    const bool request_line = first && is_request_line(line);
    first = false;
    if (request_line) continue;
    const std::optional<std::string_view> name = header_name(line);
    if (!name) {
      throw CookieError(translated(
          "it holds several lines that are not a browser's request headers; copy the value of "
          "the Cookie request header alone"));
    }
    if (!equals_ignoring_ascii_case(*name, "Cookie")) continue;
    cookie_line = true;
    const std::string_view value = trim_blanks(line.substr(name->size() + 1));
    if (value.empty()) continue;
    if (!cookie.empty()) cookie += "; ";
    cookie += value;
  }
  if (!cookie_line) {
    throw CookieError(
        translated("it holds a browser's request headers without a Cookie line; copy those of a "
                   "book page's request while signed in"));
  }
  return cookie;
}

}  // namespace

std::optional<std::string> cookie_from_text(std::string_view text) {
  text = without_byte_order_mark(text);
  // Editors end the last line; the value itself, a trailing blank included, stays as it is.
  if (text.ends_with("\r\n")) {
    text.remove_suffix(2);
  } else if (!text.empty() && is_line_end(text.back())) {
    text.remove_suffix(1);
  }
  // A header value cannot span lines; sent as it is, it would split the request. And a line that
  // is another header's, copied instead of the cookie's, is told by its name before a colon,
  // which no cookie holds, for a cookie's name ends at its "=".
  const bool one_line = std::none_of(text.begin(), text.end(), is_line_end);
  const bool cookie_line = one_line && starts_with_ignoring_ascii_case(text, cookie_header_name);
  std::string cookie;
  if (!one_line || (!cookie_line && (header_name(text) || is_request_line(text)))) {
    cookie = cookie_of_request_headers(text);
  } else {
    // Pasted with its header name, the value would go out as "Cookie: Cookie: sid=...".
    if (cookie_line) {
      text.remove_prefix(cookie_header_name.size());
      while (!text.empty() && is_ascii_blank(text.front())) text.remove_prefix(1);
    }
    cookie = text;
  }
  if (cookie.find('\0') != std::string::npos)
    throw CookieError(translated("it holds a zero byte, which no cookie holds"));
  if (cookie.size() > max_cookie_bytes) {
    throw CookieError(message(
        "the cookie is longer than {0} KiB, longer than browsers send; copy the value of the "
        "Cookie request header again",
        {std::to_string(max_cookie_bytes >> 10)}));
  }
  if (cookie.empty()) return std::nullopt;
  return cookie;
}

std::filesystem::path cookie_file_path() {
  return platform::user_config_folder() / program_folder / cookie_file_name;
}

std::optional<std::string> read_cookie_file(const std::filesystem::path& file) {
  // Messages name the file only: its content is the user's login.
  const auto failure = [&](const std::string& why) {
    return CookieError(
        message("cannot use the cookie file {0}: {1}", {platform::utf8_of(file), why}));
  };

  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw failure(error.message());

  std::string content;
  try {
    content = read_regular_file(file, max_cookie_file_bytes);
  } catch (const FileReadError& e) {
    throw failure(e.what());
  }
  try {
    return cookie_from_text(content);
  } catch (const CookieError& e) {
    throw failure(e.what());
  }
}

std::optional<std::string> cookie_file_warning(const std::filesystem::path& file) {
  using std::filesystem::perms;
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error || !std::filesystem::exists(status)) return std::nullopt;
  if ((status.permissions() & (perms::group_read | perms::others_read)) == perms::none) {
    return std::nullopt;
  }
  return message("the cookie file {0} is readable by other users; run chmod 600 {0}",
                 {platform::utf8_of(file)});
}

HeaderMap default_headers(const std::optional<std::string>& cookie) {
  HeaderMap header{
      {"User-Agent", std::string(browser_user_agent)},
      {"Connection", "keep-alive"},
  };
  if (cookie) header.emplace_back("Cookie", *cookie);
  return header;
}

}  // namespace quorvel
