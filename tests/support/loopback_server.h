// An httplib server on a loopback port, for tests that need a well-behaved web site; the only
// test helper that brings in httplib.
#pragma once

#include <httplib.h>

#include <string>
#include <thread>

#include "tests/support/loopback_socket.h"

namespace quorvel::testing {

/// An httplib server on 127.0.0.1 with a port of the system's choosing, listening from
/// start() until destruction. Register handlers on server() before start().
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  httplib::Server& server() { return server_; }
  void start();
  int port() const { return port_; }
  /// loopback_url(port(), path).
  std::string url(const std::string& path) const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace quorvel::testing
