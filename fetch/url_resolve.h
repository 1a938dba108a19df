// Where a redirect leads: its Location resolved against the address that answered, the same on
// every system, so that a redirect chain is followed alike on Linux and Windows.
#pragma once

#include <string>

namespace quorvel {

/// `reference` (a Location header: absolute, scheme-relative, absolute-path, relative or
/// query-only) resolved against the absolute address `base` after RFC 3986, section 5.2, dot
/// segments removed. Bytes a URL may not hold as they are (controls, space, non-ASCII) are
/// percent-encoded, as browsers send them.
std::string resolve_reference(const std::string& base, const std::string& reference);

}  // namespace quorvel
