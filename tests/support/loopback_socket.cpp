/*
 * Wraps the system's socket calls for POSIX and Winsock behind plain int handles, with -1 for
 * none. Sockets that listen or only reserve a port come from one helper, which binds to the
 * loopback address and reports the port it got. The functions that set up a connection or listener
 * throw on failure, while those that work on an open socket hand back the system's result. Whoever
 * receives a handle has to close it.
 */
#include "tests/support/loopback_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quorvel::testing {
namespace {

#ifdef _WIN32
using socklen_t = int;
using Socket = SOCKET;
constexpr int send_flags = 0;
#else
using Socket = int;
// Without this flag, sending to a peer that has gone would raise SIGPIPE, which by default ends
// the whole test process.
constexpr int send_flags = MSG_NOSIGNAL;
#endif

/// A socket handle as the interface gives it, an int; -1 for none.
int handle_of(Socket socket_fd) {
#ifdef _WIN32
  if (socket_fd == INVALID_SOCKET) return -1;
#endif
  return static_cast<int>(socket_fd);
}

Socket socket_of(int handle) { return static_cast<Socket>(handle); }

/// A new TCP socket; on Windows, Winsock is started first, once.
int new_socket() {
#ifdef _WIN32
  // A static local is initialised once even when several threads arrive together, and a failed
  // start is remembered for later calls.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return -1;
#endif
  return handle_of(::socket(AF_INET, SOCK_STREAM, 0));
}

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Ports travel high byte first: 8080 is 0x1f90 and is stored as 1f 90.
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

/// A socket bound to 127.0.0.1 at a port of the system's choosing, which goes to `port`; given a
/// backlog, it listens too. -1 when any step fails.
int bind_on_loopback(std::optional<int> backlog, int& port) {
  const int socket_fd = new_socket();
  if (socket_fd < 0) return -1;
  // Port 0 lets the system pick a free one; getsockname() below then overwrites this address with
  // the port picked.
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  const Socket raw = socket_of(socket_fd);
  if (::bind(raw, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (backlog && ::listen(raw, *backlog) != 0) ||
      ::getsockname(raw, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close_socket(socket_fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return socket_fd;
}

}  // namespace

std::string loopback_url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string refused_url(const std::string& path) {
  int port = 0;
  const int socket_fd = bind_on_loopback(std::nullopt, port);
  if (socket_fd < 0) throw std::runtime_error("cannot bind a loopback port");
  // Nothing ever listened on this port, and closing the socket gives it back to the system.
  close_socket(socket_fd);
  return loopback_url(port, path);
}

int listen_on_loopback(int backlog, int& port) {
  const int listener = bind_on_loopback(backlog, port);
  if (listener < 0) throw std::runtime_error("cannot listen on the loopback interface");
  return listener;
}

int connect_to_loopback(int port) {
  const int socket_fd = new_socket();
  const sockaddr_in address = loopback_address(port);
  // The handle is tested first, so connect() is not tried on -1.
  if (socket_fd < 0 || ::connect(socket_of(socket_fd), reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address) != 0) {
    // A failed connect() leaves the socket open, so it is closed before the throw.
    if (socket_fd >= 0) close_socket(socket_fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  return socket_fd;
}

int accept_connection(int listener) {
  return handle_of(::accept(socket_of(listener), nullptr, nullptr));
}

bool readable_within(int socket, int milliseconds) {
#ifdef _WIN32
  WSAPOLLFD entry{socket_of(socket), POLLIN, 0};
  return WSAPoll(&entry, 1, milliseconds) > 0;
#else
  pollfd entry{socket, POLLIN, 0};
  // A time-out gives 0 and a failure a negative number, and both count as not readable. A hang-up
  // is reported even though only POLLIN is asked for.
  return poll(&entry, 1, milliseconds) > 0;
#endif
}

long receive_some(int socket, char* buffer, std::size_t size) {
  return static_cast<long>(::recv(socket_of(socket), buffer, static_cast<int>(size), 0));
}

long send_some(int socket, const char* data, std::size_t size) {
  // May take fewer bytes than offered, so a caller with more to send goes on from the returned
  // count. The size has to fit an int.
  return static_cast<long>(::send(socket_of(socket), data, static_cast<int>(size), send_flags));
}

void reset_on_close(int socket) {
  // Lingering switched on with a time of 0 seconds: close drops unsent data and resets the
  // connection.
  const linger abort{1, 0};
  setsockopt(socket_of(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
             sizeof abort);
}

void shut_sending(int socket) {
#ifdef _WIN32
  ::shutdown(socket_of(socket), SD_SEND);
#else
  ::shutdown(socket, SHUT_WR);
#endif
}

void close_socket(int socket) {
#ifdef _WIN32
  ::closesocket(socket_of(socket));
#else
  ::close(socket);
#endif
}

}  // namespace quorvel::testing
