/*
 * Gives tests scratch folders, file writing, fixture paths, a lock held as if by another process,
 * and things at a path that are not regular files. The locking and the special files have a
 * Windows and a POSIX form, chosen by _WIN32; the rest is common to both. Destructors release what
 * the objects hold, but a NotAFile leaves its entry on disk, to go with the scratch folder around
 * it.
 */
#include "tests/support/temp_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <random>
#include <stdexcept>

#include "platform/platform.h"

namespace quorvel::testing {

ScopedTempDir::ScopedTempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("quorvel2ris-test-" + std::to_string(random()));
    // False means that the name is taken, which is worth another random number. Other failures,
    // such as a missing parent folder, throw at once instead of using up the attempts.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a scratch folder");
}

ScopedTempDir::~ScopedTempDir() {
  // The error_code overloads report failure without throwing, which a destructor must not do.
  std::error_code ignored;
  // A test may have taken away write permission to check a failure; give it back first.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::dir_prefix() const { return platform::utf8_of(path_ / ""); }

void write_file(const std::filesystem::path& file, const std::string& content) {
  // Binary mode keeps Windows from turning each "\n" into "\r\n", so the file holds exactly the
  // bytes of `content`.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + platform::utf8_of(file));
}

std::filesystem::path testdata(const std::string& name) {
  return std::filesystem::path(QUORVEL_TESTDATA_DIR) / name;
}

#ifdef _WIN32

OtherWriter::OtherWriter(const std::filesystem::path& file)
    : file_(std::make_unique<platform::AppendFile>(file)) {
  EXPECT_EQ(file_->try_lock(), platform::AppendFile::Lock::taken) << file;
}

// Defaulted here and not in the header, where AppendFile is only declared: unique_ptr needs the
// complete type to delete it.
OtherWriter::~OtherWriter() = default;

void OtherWriter::finish() { file_.reset(); }

NotAFile::NotAFile(const std::filesystem::path& path, Kind kind) {
  if (kind == Kind::folder) {
    std::filesystem::create_directory(path);
  } else {
    ADD_FAILURE() << "Windows has no such thing in a folder";
  }
}

NotAFile::~NotAFile() = default;

bool NotAFile::pipe_received_anything() const { return false; }

const std::vector<NotAFileCase>& not_a_file_cases() {
  static const std::vector<NotAFileCase> cases = {{"folder", NotAFile::Kind::folder, false}};
  return cases;
}

#else

// Without O_TRUNC an existing file keeps its content. O_CLOEXEC matters for the lock: a program
// started meanwhile would otherwise inherit the descriptor and could keep the lock alive after
// this object is gone.
OtherWriter::OtherWriter(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
  EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << file;
}

OtherWriter::~OtherWriter() { ::close(fd_); }

// Gives up the lock but leaves the descriptor open for the destructor to close.
void OtherWriter::finish() { ::flock(fd_, LOCK_UN); }

NotAFile::NotAFile(const std::filesystem::path& path, Kind kind) {
  switch (kind) {
    case Kind::fifo:
    case Kind::fifo_with_reader:
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      // O_NONBLOCK lets the open return at once; a plain open for reading would wait for a writer.
      if (kind == Kind::fifo_with_reader)
        reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      break;
    case Kind::link_to_fifo: {
      // The pipe stands beside the link: for "a.ris" it is "a.ris.pipe", so the folder gains two
      // entries.
      const std::filesystem::path pipe = path.string() + ".pipe";
      EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << pipe;
      std::filesystem::create_symlink(pipe, path);
      break;
    }
    case Kind::link_to_null:
      std::filesystem::create_symlink("/dev/null", path);
      break;
    case Kind::folder:
      std::filesystem::create_directory(path);
      break;
  }
}

NotAFile::~NotAFile() {
  if (reader_ >= 0) ::close(reader_);
}

bool NotAFile::pipe_received_anything() const {
  char byte = 0;
  // The read does not wait: it gives 0 when no writer has the pipe open and -1 when one has but
  // sent nothing, and both count as nothing received. A byte found is consumed, so a second call
  // looks for the next one.
  return reader_ >= 0 && ::read(reader_, &byte, 1) > 0;
}

const std::vector<NotAFileCase>& not_a_file_cases() {
  using Kind = NotAFile::Kind;
  static const std::vector<NotAFileCase> cases = {
      {"pipe, small record", Kind::fifo, false},
      {"pipe, record over 64 KiB", Kind::fifo, true},
      {"pipe with a reader, record over 64 KiB", Kind::fifo_with_reader, true},
      {"link to a pipe", Kind::link_to_fifo, false},
      {"link to /dev/null", Kind::link_to_null, false},
      {"folder", Kind::folder, false},
  };
  return cases;
}

#endif

}  // namespace quorvel::testing
