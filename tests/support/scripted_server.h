// A loopback server on raw sockets that misbehaves on cue: it stalls, resets, hangs up part-way
// or answers with bytes no HTTP library would send, so that the fetch's failure paths can be run.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace quorvel::testing {

/// How the scripted server treats one connection.
enum class Move {
  stall,   // read the request, then stay silent until the client gives up
  reset,   // read the request, then reset the connection
  hangup,  // read the request, then close without a word
  answer,  // read the request, then send `parts`, pausing `gap` between them, and close
};

/// What the server sends on one connection. `parts` go out for every move but reset, until the
/// client has gone; `filler` bytes of 'x' follow them a piece at a time, so that a huge body is
/// never held whole. `before_each_part` may move a test's clock on as the parts go out.
struct Step {
  Move move;
  std::vector<std::string> parts = {};
  std::chrono::milliseconds gap{0};
  std::size_t filler = 0;
  std::function<void()> before_each_part = {};
};

/// A listening socket on 127.0.0.1 that treats successive connections as its script says and
/// records each request head as received, byte for byte. Once the script is used up it stops
/// listening, so that any further connection is refused.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::vector<Step> script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::string url(const std::string& path = "/") const { return loopback_url(port_, path); }
  /// The request heads received, one for each connection, in order.
  std::vector<std::string> requests() const;

 private:
  bool wait_readable(int socket) const;
  void serve();
  void read_request(int connection);
  void act(int connection, const Step& step);
  void send_filler(int connection, std::size_t size) const;
  void stop_listening();

  std::vector<Step> script_;
  int port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_ = false;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

/// The status line and headers of an HTTP/1.1 response announcing `length` body bytes.
std::string response_head(int status, std::size_t length, const std::string& headers = "");

/// A complete HTTP/1.1 response with a fitting Content-Length.
std::string response(int status, const std::string& body, const std::string& headers = "");

Step page(const std::string& body);
Step redirect(const std::string& location);

/// A 200 with a body of `size` bytes, sent without ever being held whole.
Step streamed_page(std::size_t size);

/// A 200 whose body is marked as gzip, be it so or not.
Step gzip_page(const std::string& body);

/// A 200 announcing 20 bytes of body that sends its head, then falls silent.
Step stall_after_head();

/// A 200 announcing 20 bytes of body that sends its head and four of them, then closes.
Step hangup_mid_body();

/// Runs `run` on every case at once, a thread each, since most cases spend their time waiting for
/// a time-out. The results come back in the order of the cases.
template <typename Cases, typename Run>
auto run_concurrently(const Cases& cases, Run run) {
  using Result = std::invoke_result_t<Run, decltype(*std::begin(cases))>;
  std::vector<std::future<Result>> pending;
  for (const auto& c : cases)
    pending.push_back(std::async(std::launch::async, [&run, &c] { return run(c); }));
  std::vector<Result> results;
  results.reserve(pending.size());
  for (auto& result : pending) results.push_back(result.get());
  return results;
}

}  // namespace quorvel::testing
