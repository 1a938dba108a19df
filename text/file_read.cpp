/*
 * Reads files and streams into memory in pieces of 64 KiB, counting bytes against a limit as they
 * arrive. FilePieces owns the open file and turns each failure into a FileReadError; the
 * path-based functions open one and call read_all() on it. A stream has its own loop, with the
 * same count but a different test for its end.
 */
#include "text/file_read.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <istream>
#include <memory>
#include <system_error>

#include "platform/platform.h"
#include "text/translation.h"

namespace quorvel {
namespace {

// The shift rounds down to whole MiB: 64 << 20 gives "64", while a limit of 100 bytes gives "0".
std::string too_large(std::size_t limit) {
  // TRANSLATORS: This and the other reasons of this file follow "cannot use FILE: " and the like.
  return message("it is larger than {0} MiB", {std::to_string(limit >> 20)});
}

}  // namespace

std::string larger_than_limit(std::size_t limit) { return too_large(limit); }

void FilePieces::CloseFile::operator()(std::FILE* file) const { std::fclose(file); }

FilePieces::FilePieces(const std::filesystem::path& file) {
  std::error_code ignored;
  // Opening a folder succeeds on some systems; reading it then fails with a less helpful word.
  if (std::filesystem::is_directory(file, ignored))
    throw FileReadError(translated("it is a folder"));
  // Cleared so that the message below cannot report an error left by an earlier call.
  errno = 0;
  file_.reset(platform::open_for_reading(file));
  if (!file_) throw FileReadError(message("it cannot be opened: {0}", {std::strerror(errno)}));
}

std::size_t FilePieces::read(char* buffer, std::size_t size) {
  const std::size_t n = std::fread(buffer, 1, size, file_.get());
  // A short count means either the end of the file or an error, and only ferror() tells which.
  if (n < size && std::ferror(file_.get()))
    throw FileReadError(message("it cannot be read: {0}", {std::strerror(errno)}));
  return n;
}

FilePieces::FilePieces(std::FILE* opened) : file_(opened) {}

FilePieces FilePieces::regular_file(const std::filesystem::path& file) {
  std::error_code ignored;
  // Checked first, so that a folder gets its own words rather than "not a regular file".
  if (std::filesystem::is_directory(file, ignored))
    throw FileReadError(translated("it is a folder"));
  const platform::RegularFileOpen opened = platform::open_regular_for_reading(file);
  if (!opened.regular) throw FileReadError(translated("it is not a regular file"));
  if (opened.file == nullptr)
    throw FileReadError(message("it cannot be opened: {0}", {opened.error.message()}));
  return FilePieces(opened.file);
}

std::string FilePieces::read_all(std::size_t limit) {
  std::string bytes;
  // Read in pieces and count, rather than trust the size: a device or a pipe has none.
  char piece[65536];
  for (;;) {
    const std::size_t n = read(piece, sizeof piece);
    // `bytes` never exceeds `limit`, so the subtraction cannot wrap, as adding `n` to the size
    // could. With a limit of 100, a piece of 100 passes and one of 101 throws before it is
    // appended.
    if (n > limit - bytes.size()) throw FileReadError(too_large(limit));
    bytes.append(piece, n);
    if (n < sizeof piece) break;
  }
  return bytes;
}

std::string read_file(const std::filesystem::path& file, std::size_t limit) {
  // The temporary closes the file when the statement ends, also when read_all() throws.
  return FilePieces(file).read_all(limit);
}

std::string read_regular_file(const std::filesystem::path& file, std::size_t limit) {
  return FilePieces::regular_file(file).read_all(limit);
}

std::string read_file(std::istream& in, std::size_t limit) {
  std::string bytes;
  char piece[65536];
  while (in) {
    in.read(piece, sizeof piece);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > limit - bytes.size()) throw FileReadError(too_large(limit));
    bytes.append(piece, n);
  }
  // Reaching the end sets the fail bit as well as the end bit, so only the bad bit marks a real
  // read error here.
  if (in.bad()) throw FileReadError(translated("it cannot be read"));
  return bytes;
}

}  // namespace quorvel
