// The request headers every page fetch carries: a browser's identification and the user's
// login cookie, read from the user's configuration folder. The cookie is never printed or logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fetch/page_fetch.h"

namespace quorvel {

inline constexpr std::string_view browser_user_agent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.122 Safari/537.36";

/// Where the cookie is configured: quorvel2ris/cookie in the user's settings folder
/// ($XDG_CONFIG_HOME, else ~/.config).
std::filesystem::path cookie_file_path();

/// The cookie string held in `file`, a leading UTF-8 byte-order mark, one trailing line end and a
/// leading "Cookie:" header name (users paste the whole header line) removed, and nothing else
/// changed (a trailing blank stays). std::nullopt when the file does not exist or holds no value.
/// Throws quorvel::Error (naming the file, never its content) when it exists but cannot be
/// read, holds more than max_input_bytes, or when the cookie spans more than one line. The
/// caller that keeps the cookie keeps the process's memory private first
/// (platform::forbid_memory_inspection).
std::optional<std::string> read_cookie_file(const std::filesystem::path& file);

/// "the cookie file FILE is readable by other users; run chmod 600 FILE" when the group or others
/// may read `file`; std::nullopt otherwise, also when it does not exist.
std::optional<std::string> cookie_file_warning(const std::filesystem::path& file);

/// "User-Agent", "Connection" and, when there is a cookie, "Cookie", in that order.
HeaderMap default_headers(const std::optional<std::string>& cookie);

}  // namespace quorvel
