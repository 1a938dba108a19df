// Helpers shared by the test suites: a scratch folder, a loopback HTTP server, fixture files.
#pragma once

#include <httplib.h>

#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace quorvel::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder's path with a trailing separator, as a capture's ris_dir wants it.
  std::string dir_prefix() const;

 private:
  std::filesystem::path path_;
};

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

/// "http://127.0.0.1:PORT" + path.
std::string loopback_url(int port, const std::string& path);

/// loopback_url for a port where nothing listens: bound by the system, then
/// closed again, so that a connection there is refused.
std::string refused_url(const std::string& path);

/// The whole content of a file, as bytes.
std::string read_file(const std::filesystem::path& file);

/// Writes `content` to `file`, replacing it.
void write_file(const std::filesystem::path& file, const std::string& content);

/// A file in tests/testdata.
std::filesystem::path testdata(const std::string& name);

/// Another capture holding `file` under its exclusive flock until finish() or destruction. flock
/// locks belong to an open file, so a second descriptor in this process stands for another
/// process. Creates the file when missing.
class OtherWriter {
 public:
  explicit OtherWriter(const std::filesystem::path& file);
  ~OtherWriter();
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  void finish();

 private:
  int fd_;
};

/// Runs `run` on every case at once, a thread each, since most cases spend their time waiting for
/// a time-out. The results come back in the order of the cases.
template <typename Cases, typename Run>
auto run_concurrently(const Cases& cases, Run run) {
  using Result = std::invoke_result_t<Run, decltype(*std::begin(cases))>;
  std::vector<std::future<Result>> pending;
  for (const auto& c : cases)
    pending.push_back(std::async(std::launch::async, [&run, &c] { return run(c); }));
  std::vector<Result> results;
  for (auto& result : pending) results.push_back(result.get());
  return results;
}

}  // namespace quorvel::testing
