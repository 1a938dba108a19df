// An http or https address split into what a connection needs, the same way on every system.
// libcurl reads addresses on Linux; on Windows this is the reader, because WinHTTP's own
// (WinHttpCrackUrl) splits some addresses otherwise than libcurl and RFC 3986 do: it keeps a '#'
// in the host, for one. What the cookie's scope checks and what the fetch connects to must be
// one reading of the address, so the Windows transport connects to exactly these parts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

struct SplitUrl {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; an IPv6 address in brackets
  std::uint16_t port = 0;
  std::string target;  // path and query, "/" when empty; the fragment is left out
};

/// `url`'s parts after RFC 3986 (user info dropped, the default port filled in), or std::nullopt
/// for anything but an http(s) address with a well-formed host and port.
std::optional<SplitUrl> split_http_url(std::string_view url);

}  // namespace quorvel
