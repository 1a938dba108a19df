/*
 * Decides from an address whether the login cookie may go with a request. url_parts splits the
 * address first, so the checks compare the host and not the raw text; an address it rejects with
 * FetchError is refused. Loopback hosts pass over http or https, while the catalogue's hosts need
 * https.
 */
#include "fetch/cookie_scope.h"

#include <charconv>

#include "fetch/page_fetch.h"
#include "fetch/url_parts.h"

namespace quorvel {

namespace {

/// Whether `host` is an IPv4 address in dotted form with 127 first.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  int first = -1;
  while (!host.empty()) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    int value = -1;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // from_chars stops at the first character it can't use, so "1a" would read as 1; comparing end
    // with the part's end refuses it.
    if (part.empty() || part.size() > 3 || error != std::errc() ||
        end != part.data() + part.size() || value > 255) {
      return false;
    }
    if (parts++ == 0) first = value;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
    if (host.empty()) return false;  // "127.0.0.1." names no address
  }
  // The count matters too: "127.1" starts with 127 but has two parts.
  return parts == 4 && first == 127;
}

bool is_catalogue_host(std::string_view host) {
  if (!host.ends_with(catalogue_domain)) return false;
  // For "book.quorvel.example" before is 5 and host[4] is the dot; for "evilquorvel.example" it is
  // 4 and host[3] is "l", so the host is refused.
  const std::size_t before = host.size() - catalogue_domain.size();
  return before == 0 || host[before - 1] == '.';
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "[::1]" || is_loopback_ipv4(host);
}

bool cookie_may_go_to(const std::string& url) {
  UrlParts parts;
  try {
    parts = url_parts(url);
  } catch (const FetchError&) {
    return false;
  }
  if (parts.scheme != "http" && parts.scheme != "https") return false;
  if (is_loopback_host(parts.host)) return true;
  // "quorvel.example." is the same host, written as a fully qualified name.
  std::string_view host = parts.host;
  if (host.ends_with('.')) host.remove_suffix(1);
  return parts.scheme == "https" && is_catalogue_host(host);
}

}  // namespace quorvel
