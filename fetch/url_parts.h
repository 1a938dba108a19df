// The scheme and host of a web address as libcurl reads it, so that what is checked about an
// address is what the fetch then connects to.
#pragma once

#include <string>

namespace quorvel {

struct UrlParts {
  std::string scheme;  // in lower case
  std::string host;    // as curl normalises it: lower case, IPv4 in dotted form, IPv6 in brackets
};

/// The parts of `url`. Throws FetchError with curl's message when curl cannot read it as an
/// address, which it does for one without a scheme (curl would otherwise guess "http://").
UrlParts url_parts(const std::string& url);

}  // namespace quorvel
