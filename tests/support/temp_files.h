// File helpers shared by the test suites: a scratch folder, whole-file reads and writes, the
// fixture folder, and a stand-in for another process holding a file's lock.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "text/file_read.h"

namespace quorvel::platform {
class AppendFile;
}  // namespace quorvel::platform

namespace quorvel::testing {

/// A fresh folder under the system's temporary folder, removed with everything in it.
class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder's path with a trailing separator, as the writer's folder_prefix wants it.
  std::string dir_prefix() const;

 private:
  std::filesystem::path path_;
};

/// The whole content of a file, as bytes, read as the programs read their inputs.
using quorvel::read_file;

/// Writes `content` to `file`, replacing it.
void write_file(const std::filesystem::path& file, const std::string& content);

/// A file in tests/testdata.
std::filesystem::path testdata(const std::string& name);

/// Another capture holding `file` under its exclusive flock until finish() or destruction. flock
/// locks belong to an open file, so a second descriptor in this process stands for another
/// process. Creates the file when missing. (On Windows, the lock of a second AppendFile, which
/// belongs to its handle.)
class OtherWriter {
 public:
  explicit OtherWriter(const std::filesystem::path& file);
  ~OtherWriter();
  OtherWriter(const OtherWriter&) = delete;
  OtherWriter& operator=(const OtherWriter&) = delete;

  void finish();

 private:
#ifdef _WIN32
  std::unique_ptr<platform::AppendFile> file_;
#else
  int fd_;
#endif
};

/// Something other than a regular file, made where a record file would be: what the writer must
/// refuse. A pipe's reader, when there is one, is closed on destruction. Windows has only the
/// folder of these (its pipes and devices are never in a folder, and its links need rights).
class NotAFile {
 public:
  enum class Kind { fifo, fifo_with_reader, link_to_fifo, link_to_null, folder };
  NotAFile(const std::filesystem::path& path, Kind kind);
  ~NotAFile();
  NotAFile(const NotAFile&) = delete;
  NotAFile& operator=(const NotAFile&) = delete;

  /// Whether anything was written into the pipe, for a pipe with a reader.
  bool pipe_received_anything() const;

 private:
  int reader_ = -1;
};

/// One thing a record must not go into, and whether the record is larger than a pipe holds.
struct NotAFileCase {
  std::string name;
  NotAFile::Kind kind;
  bool big;
};
/// The cases every writer of records is tried with (on Windows, those it has).
const std::vector<NotAFileCase>& not_a_file_cases();

}  // namespace quorvel::testing
