// Reads a whole input file (a cookie, an address list, a saved page) into memory, up to a size
// limit, so that a device or an endless pipe named by mistake cannot grow memory until killed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iosfwd>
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

/// The bytes of `file`. Throws FileReadError when it is a folder, cannot be opened or read, or
/// holds more than `limit` bytes.
std::string read_file(const std::filesystem::path& file, std::size_t limit = max_input_bytes);

/// The bytes of `in` to its end. Throws FileReadError when it cannot be read or holds more than
/// `limit` bytes.
std::string read_file(std::istream& in, std::size_t limit = max_input_bytes);

}  // namespace quorvel
