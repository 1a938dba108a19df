// Reads a whole input file (a cookie, an address list, a saved page) into memory, up to a size
// limit, so that a device or an endless pipe named by mistake cannot grow memory until killed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/error.h"

namespace quorvel {

/// Largest input file the program reads: as large as the largest page a fetch accepts.
inline constexpr std::size_t max_input_bytes = std::size_t{64} << 20;

/// Why a file could not be read, in words that fit after "cannot use FILE: " (never its content).
class FileReadError : public Error {
 public:
  using Error::Error;
};

/// The reason a file larger than `limit` is refused: "it is larger than 64 MiB".
std::string larger_than_limit(std::size_t limit);

/// A file read piece by piece, for an input read as it goes (an address list).
class FilePieces {
 public:
  /// Opens `file`. Throws FileReadError when it is a folder or cannot be opened.
  explicit FilePieces(const std::filesystem::path& file);
  /// Opens `file` when it is a regular file, as read_regular_file does.
  static FilePieces regular_file(const std::filesystem::path& file);
  /// Reads up to `size` bytes into `buffer`; 0 at the file's end. Throws FileReadError when the
  /// file cannot be read.
  std::size_t read(char* buffer, std::size_t size);
  /// The rest of the file. Throws FileReadError when it cannot be read or holds more than
  /// `limit` bytes.
  std::string read_all(std::size_t limit);

 private:
  explicit FilePieces(std::FILE* opened);

  struct CloseFile {
    void operator()(std::FILE* file) const;
  };
  std::unique_ptr<std::FILE, CloseFile> file_;
};

/// The bytes of `file`. Throws FileReadError when it is a folder, cannot be opened or read, or
/// holds more than `limit` bytes.
std::string read_file(const std::filesystem::path& file, std::size_t limit = max_input_bytes);

/// The bytes of `file`, which must be a regular file: a pipe or a device, which might keep the
/// program waiting for ever, is refused without a byte read. Throws FileReadError when it is a
/// folder or no regular file, cannot be opened or read, or holds more than `limit` bytes.
std::string read_regular_file(const std::filesystem::path& file, std::size_t limit);

/// The bytes of `in` to its end. Throws FileReadError when it cannot be read or holds more than
/// `limit` bytes.
std::string read_file(std::istream& in, std::size_t limit = max_input_bytes);

}  // namespace quorvel
