#include "fetch/url_split.h"

#include <algorithm>
#include <charconv>

#include "text/ascii.h"

namespace quorvel {

namespace {

bool is_host_byte(unsigned char c) {
  // Letters, digits and the unreserved marks; bytes past ASCII are a name's own letters.
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~' || c >= 0x80;
}

bool is_ipv6_literal(std::string_view inside) {
  return !inside.empty() && inside.find(':') != std::string_view::npos &&
         std::all_of(inside.begin(), inside.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
         });
}

}  // namespace

std::optional<SplitUrl> split_http_url(std::string_view url) {
  SplitUrl split;
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  split.scheme = ascii_lowered(std::string(url.substr(0, colon)));
  if (split.scheme == "http") {
    split.port = 80;
  } else if (split.scheme == "https") {
    split.port = 443;
  } else {
    return std::nullopt;
  }
  url.remove_prefix(colon + 3);

  // The authority ends at the first '/', '?' or '#'; the user info before an '@' goes. A second
  // '@' leaves it unclear which is the host: refused, as libcurl refuses it.
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  std::string_view rest = url.substr(authority.size());
  if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;
  }

  std::string_view port;
  std::string host = ascii_lowered(std::string(authority));
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    if (close == std::string::npos || !is_ipv6_literal(std::string_view(host).substr(1, close - 1)))
      return std::nullopt;
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
    host.resize(close + 1);
  } else {
    if (const std::size_t last = host.rfind(':'); last != std::string::npos) {
      port = authority.substr(last + 1);
      host.resize(last);
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return is_host_byte(static_cast<unsigned char>(c));
        })) {
      return std::nullopt;
    }
  }
  if (!port.empty()) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
      return std::nullopt;
    split.port = static_cast<std::uint16_t>(value);
  }
  split.host = std::move(host);

  split.target = std::string(rest.substr(0, rest.find('#')));
  if (split.target.empty() || split.target.front() == '?') split.target = "/" + split.target;
  return split;
}

}  // namespace quorvel
