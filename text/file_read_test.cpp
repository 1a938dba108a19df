/*
 * Checks that reading stops exactly at the byte limit and that each refusal carries the right
 * words. Files and folders are made in a temporary folder, streams are held in memory, and
 * /dev/zero serves as an input without an end. The tests for paths compare the exception's text,
 * so a change of wording in the reader must be made here too.
 */
#include "text/file_read.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::ScopedTempDir;
using testing::write_file;

TEST(ReadFile, ReadsUpToTheLimitAndRefusesMoreOrWhatIsNoFile) {
  ScopedTempDir dir;
  write_file(dir.path() / "small", "abc");
  write_file(dir.path() / "at-limit", std::string(100, 'x'));
  write_file(dir.path() / "past-limit", std::string(101, 'x'));
  std::filesystem::create_directory(dir.path() / "folder");
  static const struct {
    std::string name;
    std::filesystem::path file;
    std::string content;  // expected bytes
    // Empty for a row that must be read. The limit of 100 bytes is under one MiB, hence "0 MiB" in
    // the refusals.
    std::string failure;  // or the failure's words
  } cases[] = {
      {"small file", dir.path() / "small", "abc", ""},
      {"file at the limit", dir.path() / "at-limit", std::string(100, 'x'), ""},
      {"file past the limit", dir.path() / "past-limit", "", "it is larger than 0 MiB"},
      {"endless device", "/dev/zero", "", "it is larger than 0 MiB"},
      {"folder", dir.path() / "folder", "", "it is a folder"},
      {"missing file", dir.path() / "missing", "",
       "it cannot be opened: No such file or directory"},
  };
  for (const auto& c : cases) {
    try {
      EXPECT_EQ(read_file(c.file, 100), c.content) << c.name;
      // Reached only when nothing was thrown, so a row that expected a refusal fails here even if
      // its content matched.
      EXPECT_EQ(c.failure, "") << c.name;
    } catch (const FileReadError& e) {
      EXPECT_EQ(e.what(), c.failure) << c.name;
    }
  }
}

TEST(ReadRegularFile, ReadsAFileUpToTheLimitAndNothingThatIsNoFile) {
  using testing::NotAFile;
  ScopedTempDir dir;
  write_file(dir.path() / "at-limit", std::string(100, 'x'));
  write_file(dir.path() / "past-limit", std::string(101, 'x'));
  EXPECT_EQ(read_regular_file(dir.path() / "at-limit", 100), std::string(100, 'x'));
  EXPECT_THROW(read_regular_file(dir.path() / "past-limit", 100), FileReadError);
  // Each would keep a plain read waiting, or reading, for ever.
  int made = 0;
  for (const auto& c : testing::not_a_file_cases()) {
    if (c.big) continue;
    // The counter gives each case a path of its own within the shared folder.
    const std::filesystem::path path = dir.path() / ("not-a-file-" + std::to_string(++made));
    const NotAFile not_a_file(path, c.kind);
    try {
      read_regular_file(path, 100);
      // Reached only if the read returned, which is itself the failure.
      ADD_FAILURE() << "read " << c.name;
    } catch (const FileReadError& e) {
      EXPECT_STREQ(e.what(),
                   c.kind == NotAFile::Kind::folder ? "it is a folder" : "it is not a regular file")
          << c.name;
    }
  }
}

TEST(ReadFile, StopsAStreamPastTheLimit) {
  std::istringstream small("abc");
  EXPECT_EQ(read_file(small, 100), "abc");
  // All 101 bytes arrive in the first piece, so the count must refuse them before the end of the
  // stream is seen.
  std::istringstream large(std::string(101, 'x'));
  EXPECT_THROW(read_file(large, 100), FileReadError);
}

TEST(ReadFile, DefaultLimitIsSixtyFourMebibytes) {
  try {
    // No limit is passed, so max_input_bytes applies: 1024 pieces of 65536 bytes fill the 64 MiB
    // exactly, and the next piece is refused.
    read_file("/dev/zero");
    FAIL() << "read an endless device to its end";
  } catch (const FileReadError& e) {
    EXPECT_STREQ(e.what(), "it is larger than 64 MiB");
  }
}

}  // namespace
}  // namespace quorvel
