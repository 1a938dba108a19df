// Raw sockets on 127.0.0.1 for the loopback test servers, set up in one place, and the addresses
// that reach them. The calls on a socket are here too, so that the servers hold no system header:
// POSIX sockets on Linux, Winsock on Windows (a socket handle there fits an int).
#pragma once

#include <cstddef>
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

/// The next connection to `listener`; -1 when none can be taken.
int accept_connection(int listener);

/// Whether `socket` becomes readable (or the peer has gone) within `milliseconds`.
bool readable_within(int socket, int milliseconds);

/// Bytes read into `buffer`, or 0 when the peer closed, or -1 on a failure.
long receive_some(int socket, char* buffer, std::size_t size);

/// Bytes sent, or -1 on a failure (a peer that has gone raises no signal).
long send_some(int socket, const char* data, std::size_t size);

/// Makes the close of `socket` send a reset instead of an orderly end.
void reset_on_close(int socket);

/// Ends the sending side of `socket`, keeping its receiving side open.
void shut_sending(int socket);

void close_socket(int socket);

}  // namespace quorvel::testing
