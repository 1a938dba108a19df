/*
 * Plays a fixed script on a loopback socket, one step for each accepted connection, on a single
 * background thread. The constructor opens the listener and starts the thread; serve() then reads
 * each request and resets or answers it in turn. Test threads share two things with it: requests_,
 * guarded by mutex_, and the atomic stopping_, which ends its waits. The free functions at the end
 * build responses and ready-made steps for such scripts.
 */
#include "tests/support/scripted_server.h"

#include <algorithm>

namespace quorvel::testing {

// Members are initialised in declaration order, so port_ has its 0 before listen_on_loopback() is
// handed it. Declared after listener_, it would put that 0 over whatever the call stored.
ScriptedServer::ScriptedServer(std::vector<Step> script)
    : script_(std::move(script)), listener_(listen_on_loopback(16, port_)) {
  if (script_.empty()) {
    stop_listening();
  } else {
    // Started in the body, when mutex_ and requests_, which are declared after thread_, already
    // exist.
    thread_ = std::thread([this] { serve(); });
  }
}

ScriptedServer::~ScriptedServer() {
  // The flag goes up before the join, or a thread waiting for a silent client would never end.
  // Only after the join may listener_ be touched here, since serve() changes it without a lock.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  stop_listening();
}

std::vector<std::string> ScriptedServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

/// Waits for `socket` to become readable, giving up when the server shuts down.
bool ScriptedServer::wait_readable(int socket) const {
  while (!stopping_) {
    if (readable_within(socket, 10)) return true;
  }
  return false;
}

void ScriptedServer::serve() {
  for (const Step& step : script_) {
    if (!wait_readable(listener_)) return;
    const int connection = accept_connection(listener_);
    if (connection < 0) return;
    read_request(connection);
    if (step.move == Move::reset) {
      reset_on_close(connection);
    } else {
      act(connection, step);
    }
    close_socket(connection);
  }
  stop_listening();
}

void ScriptedServer::read_request(int connection) {
  std::string head;
  char buffer[4096];
  // The whole head is searched each time, because the blank line may be split between two reads.
  while (head.find("\r\n\r\n") == std::string::npos && wait_readable(connection)) {
    const long count = receive_some(connection, buffer, sizeof buffer);
    if (count <= 0) break;
    head.append(buffer, static_cast<size_t>(count));
    // A TLS hello (a handshake record, type 22) has no blank line to wait for.
    if (head[0] == '\x16') break;
  }
  std::lock_guard lock(mutex_);
  // Recorded even when the client closed without sending, as an empty string, so that entry i
  // belongs to connection i.
  requests_.push_back(head);
}

void ScriptedServer::act(int connection, const Step& step) {
  for (size_t i = 0; i < step.parts.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(step.gap);
    if (step.before_each_part) step.before_each_part();
    if (send_some(connection, step.parts[i].data(), step.parts[i].size()) < 0) return;
  }
  send_filler(connection, step.filler);
  if (step.move == Move::hangup) return;
  // Stay until the client closes, so that it reads everything sent and is never reset.
  if (step.move == Move::answer) shut_sending(connection);
  char buffer[4096];
  // A stall step also waits here, but with its sending side still open, so the client sees silence
  // instead of an end.
  while (wait_readable(connection) && receive_some(connection, buffer, sizeof buffer) > 0) {
  }
}

/// Ends early once the client has gone, which is how a client that refuses the body shows.
void ScriptedServer::send_filler(int connection, std::size_t size) const {
  // A piece is at most 1 MiB: 3,000,000 bytes go out as 1,048,576 twice and then 902,848, if each
  // send takes all it is offered. After a shorter send only the bytes sent are counted off.
  const std::string piece(std::min(size, std::size_t{1} << 20), 'x');
  while (size > 0 && !stopping_) {
    const long sent = send_some(connection, piece.data(), std::min(size, piece.size()));
    if (sent <= 0) return;
    size -= static_cast<std::size_t>(sent);
  }
}

void ScriptedServer::stop_listening() {
  if (listener_ >= 0) close_socket(listener_);
  listener_ = -1;
}

std::string response_head(int status, std::size_t length, const std::string& headers) {
  // Each line in `headers` must bring its own CRLF, as the last one added here is the blank line
  // that ends the head.
  return "HTTP/1.1 " + std::to_string(status) +
         " Status\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n" +
         headers + "\r\n";
}

std::string response(int status, const std::string& body, const std::string& headers) {
  return response_head(status, body.size(), headers) + body;
}

Step page(const std::string& body) { return {Move::answer, {response(200, body)}}; }

Step redirect(const std::string& location) {
  return {Move::answer, {response(302, "", "Location: " + location + "\r\n")}};
}

Step streamed_page(std::size_t size) {
  return {Move::answer, {response_head(200, size)}, std::chrono::milliseconds{0}, size};
}

Step gzip_page(const std::string& body) {
  return {Move::answer, {response(200, body, "Content-Encoding: gzip\r\n")}};
}

Step stall_after_head() { return {Move::stall, {response_head(200, 20)}}; }

Step hangup_mid_body() { return {Move::hangup, {response_head(200, 20) + "half"}}; }

}  // namespace quorvel::testing
