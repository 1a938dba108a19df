#include "tests/support/temp_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <random>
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
  EXPECT_EQ(::flock(fd_, LOCK_EX), 0) << file;
}

OtherWriter::~OtherWriter() { ::close(fd_); }

void OtherWriter::finish() { ::flock(fd_, LOCK_UN); }

}  // namespace quorvel::testing
