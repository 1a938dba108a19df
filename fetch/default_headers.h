// The request headers every page fetch carries: a browser's identification and the user's
// login cookie, read from the user's configuration folder. The cookie is never printed or logged.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "fetch/page_fetch.h"

namespace quorvel {

inline constexpr std::string_view browser_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.122 Safari/537.36";

/// Longest cookie taken: browsers send none longer, and a site answers a longer Cookie header
/// with status 431 rather than with the page.
inline constexpr std::size_t max_cookie_bytes = std::size_t{16} << 10;
/// Largest cookie file read: room for a browser's whole request headers around the cookie.
inline constexpr std::size_t max_cookie_file_bytes = std::size_t{1} << 20;

/// The cookie given cannot be used. Its message says why, never what the cookie holds.
class CookieError : public Error {
 public:
  using Error::Error;
};

/// The cookie that `text` (a cookie file's content, or what the user pasted) gives: either one
/// line of cookies, a leading UTF-8 byte-order mark, one trailing line end and a leading
/// "Cookie:" header name removed and nothing else changed (a trailing blank stays), or the
/// request headers a browser copies (an optional request line, then "Name: value" lines, HTTP/2's
/// ":authority: ..." among them), whose Cookie lines' values (the name in any case, joined by
/// "; " when there are several) it takes. std::nullopt when it holds no value. Throws CookieError,
/// in words that follow "cannot use the cookie file FILE: ", for any other text of several
/// lines, for request headers without a Cookie line, and for a cookie longer than
/// max_cookie_bytes.
std::optional<std::string> cookie_from_text(std::string_view text);

/// Where the cookie is configured: quorvel2ris/cookie in the user's settings folder
/// ($XDG_CONFIG_HOME, else ~/.config).
std::filesystem::path cookie_file_path();

/// The cookie held in `file`, as cookie_from_text reads it. std::nullopt when the file does not
/// exist or holds no value. Throws CookieError (naming the file, never its content) when it
/// exists but is no regular file (a pipe or a device is never opened in a way that could wait),
/// cannot be read, holds more than max_cookie_file_bytes, or when cookie_from_text refuses it.
/// The front ends judge the file alike through this. The caller that keeps the cookie keeps
/// the process's memory private first (platform::forbid_memory_inspection).
std::optional<std::string> read_cookie_file(const std::filesystem::path& file);

/// "the cookie file FILE is readable by other users; run chmod 600 FILE" when the group or others
/// may read `file`; std::nullopt otherwise, also when it does not exist.
std::optional<std::string> cookie_file_warning(const std::filesystem::path& file);

/// "User-Agent", "Connection" and, when there is a cookie, "Cookie", in that order.
HeaderMap default_headers(const std::optional<std::string>& cookie);

}  // namespace quorvel
