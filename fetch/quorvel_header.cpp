#include "fetch/quorvel_header.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "text/file_read.h"
#include "text/utf8.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace quorvel {

namespace {

constexpr std::string_view program_folder = "quorvel2ris";
constexpr std::string_view cookie_file_name = "cookie";

#ifdef _WIN32
std::filesystem::path config_home() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  return appdata != nullptr ? std::filesystem::path(appdata) : std::filesystem::path();
}
#else
std::filesystem::path config_home() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules demand.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr ? std::filesystem::path(home) / ".config" : std::filesystem::path();
}
#endif

}  // namespace

std::filesystem::path cookie_file_path() {
  return config_home() / program_folder / cookie_file_name;
}

std::optional<std::string> read_cookie_file(const std::filesystem::path& file) {
  // Messages name the file only: its content is the user's login.
  const auto failure = [&](const std::string& why) {
    return std::runtime_error("cannot use the cookie file " + file.string() + ": " + why);
  };

  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (error) throw failure(error.message());
  if (std::filesystem::is_directory(status)) throw failure("it is a folder");

#ifdef __linux__
  // From here on the process holds the user's login: a core dump, or a debugger attached by
  // another program of the same user, must not be able to carry it off.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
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
    throw failure("the cookie must be a single line");
  }
  if (cookie.empty()) return std::nullopt;
  return cookie;
}

HeaderMap make_quorvel_header(const std::optional<std::string>& cookie) {
  HeaderMap header{
      {"User-Agent", std::string(browser_user_agent)},
      {"Connection", "keep-alive"},
  };
  if (cookie) header.emplace_back("Cookie", *cookie);
  return header;
}

const HeaderMap& Quorvel_header() {
  static const HeaderMap header = make_quorvel_header(read_cookie_file(cookie_file_path()));
  return header;
}

}  // namespace quorvel
