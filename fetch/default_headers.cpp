#include "fetch/default_headers.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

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

}  // namespace

std::filesystem::path cookie_file_path() {
  return platform::user_config_folder() / program_folder / cookie_file_name;
}

std::optional<std::string> read_cookie_file(const std::filesystem::path& file) {
  // Messages name the file only: its content is the user's login.
  const auto failure = [&](const std::string& why) {
    return Error(message("cannot use the cookie file {0}: {1}", {platform::utf8_of(file), why}));
  };

  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw failure(error.message());

  std::string cookie;
  try {
    cookie = without_byte_order_mark(read_file(file));
  } catch (const FileReadError& e) {
    throw failure(e.what());
  }

  // Editors end the last line; the value itself, a trailing blank included, stays as it is.
  if (cookie.ends_with("\r\n")) {
    cookie.resize(cookie.size() - 2);
  } else if (cookie.ends_with('\n') || cookie.ends_with('\r')) {
    cookie.pop_back();
  }
  // A header value cannot span lines; sending it anyway would split the request.
  if (cookie.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw failure(translated("the cookie must be a single line"));
  }
  // Pasted with its header name, the value would go out as "Cookie: Cookie: sid=...".
  if (starts_with_ignoring_ascii_case(cookie, cookie_header_name)) {
    std::size_t value = cookie_header_name.size();
    while (value < cookie.size() && is_ascii_blank(cookie[value])) ++value;
    cookie.erase(0, value);
  }
  if (cookie.empty()) return std::nullopt;
  return cookie;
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
