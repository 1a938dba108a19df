/*
 * Offers POSIX test helpers: a scratch folder, an httplib server on its own thread, an address
 * that refuses connections, file access and a lock held through a second descriptor. For the
 * server the order matters: handlers are registered first, then start() binds the port and
 * launches the thread, and only then does url() give a usable address. Failures to set up a
 * folder, port or file are thrown as runtime_error.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quorvel::testing {

ScopedTempDir::ScopedTempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("quorvel2ris-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // A test may have taken away write permission to check a failure; give it back first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::dir_prefix() const {
  return (path_ / "").string();
}

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer() {
  // Stopping makes listen_after_bind() return, which lets the join finish. If start() was never
  // called there is no thread to join.
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
  // Binding on the calling thread means that port_ is known, and a failure can be thrown to the
  // test, before any thread exists.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind a loopback port");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // The listening socket is bound already; this only waits for the accept loop to begin.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::url(const std::string& path) const { return loopback_url(port_, path); }

std::string loopback_url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

std::string refused_url(const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves sin_port at 0, which asks the system to pick a free port;
  // getsockname() then writes the chosen one back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  // Closed before the check, so that the descriptor is not leaked when the throw follows. As
  // listen() was never called, the port accepted nothing even while bound.
  if (fd >= 0) ::close(fd);
  if (!bound) throw std::runtime_error("cannot bind a loopback port");
  // The port is in network byte order: 8080 read without ntohs on a little-endian machine would
  // come out as 36895.
  return loopback_url(ntohs(address.sin_port), path);
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream content;
  // For an empty file this inserts nothing and sets the failbit of `content`, not of `in`; str()
  // still gives the empty string.
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::filesystem::path testdata(const std::string& name) {
  return std::filesystem::path(QUORVEL_TESTDATA_DIR) / name;
}

OtherWriter::OtherWriter(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  // Without LOCK_NB this waits for as long as another open file holds the lock.
  EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << file;
}

OtherWriter::~OtherWriter() { ::close(fd_); }

void OtherWriter::finish() { ::flock(fd_, LOCK_UN); }

}  // namespace quorvel::testing
