#include "tests/support/loopback_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace quorvel::testing {
namespace {

sockaddr_in loopback_address(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  return address;
}

/// A socket bound to 127.0.0.1 at a port of the system's choosing, which goes to `port`; given a
/// backlog, it listens too. -1 when any step fails.
int bind_on_loopback(std::optional<int> backlog, int& port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket_fd < 0) return -1;
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  if (::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (backlog && ::listen(socket_fd, *backlog) != 0) ||
      ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(socket_fd);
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
  ::close(socket_fd);
  return loopback_url(port, path);
}

int listen_on_loopback(int backlog, int& port) {
  const int listener = bind_on_loopback(backlog, port);
  if (listener < 0) throw std::runtime_error("cannot listen on the loopback interface");
  return listener;
}

int connect_to_loopback(int port) {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in address = loopback_address(port);
  if (socket_fd < 0 ||
      ::connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (socket_fd >= 0) ::close(socket_fd);
    throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
  }
  return socket_fd;
}

}  // namespace quorvel::testing
