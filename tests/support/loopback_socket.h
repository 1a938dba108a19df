// Raw sockets on 127.0.0.1 for the loopback test servers, set up in one place, and the addresses
// that reach them.
#pragma once

#include <string>

namespace quorvel::testing {

/// "http://127.0.0.1:PORT" + path.
std::string loopback_url(int port, const std::string& path);

/// loopback_url for a port where nothing listens: bound by the system, then
/// closed again, so that a connection there is refused.
std::string refused_url(const std::string& path);

/// A listening socket on 127.0.0.1 at a port of the system's choosing, which goes to `port`,
/// with room for `backlog` connections not yet accepted. Throws when any step fails.
int listen_on_loopback(int backlog, int& port);

/// A socket connected to 127.0.0.1 at `port`. Throws when the connection fails.
int connect_to_loopback(int port);

}  // namespace quorvel::testing
