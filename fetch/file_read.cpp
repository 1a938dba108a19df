/*
 * Reads a whole file or stream into memory up to a byte limit, and reports failures as a
 * FileReadError whose words leave out the file's name. Both read_bounded overloads gather pieces
 * of up to 64 KiB and check the limit before appending, so the result never grows past it.
 */
#include "fetch/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <istream>

namespace quorvel {
namespace {

std::string too_large(std::size_t limit) {
  return "it is larger than " + std::to_string(limit >> 20) + " MiB";
}

// Owns a descriptor so that it is closed on every path out.
class ReadFile {
 public:
  explicit ReadFile(const std::filesystem::path& file)
      : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string read_bounded(const std::filesystem::path& file, std::size_t limit) {
  const ReadFile in(file);
  if (in.fd() < 0) throw FileReadError(std::string("it cannot be opened: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(in.fd(), &status) == 0 && S_ISDIR(status.st_mode)) throw FileReadError("it is a folder");
  std::string bytes;
  // Read in pieces and count, rather than trust the size: a device or a pipe has none.
  char piece[65536];
  for (;;) {
    const ssize_t n = ::read(in.fd(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw FileReadError(std::string("it cannot be read: ") + std::strerror(errno));
    if (n == 0) return bytes;
    // bytes never exceeds limit, so this subtraction cannot wrap, as adding the two sizes could.
    // Exactly limit bytes are still taken.
    if (static_cast<std::size_t>(n) > limit - bytes.size()) throw FileReadError(too_large(limit));
    bytes.append(piece, static_cast<std::size_t>(n));
  }
}

std::string read_bounded(std::istream& in, std::size_t limit) {
  std::string bytes;
  char piece[65536];
  while (in) {
    in.read(piece, sizeof piece);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n > limit - bytes.size()) throw FileReadError(too_large(limit));
    bytes.append(piece, n);
  }
  // The last, short read sets the stream's eof and fail bits, which is a normal end; only bad
  // means that reading failed.
  if (in.bad()) throw FileReadError("it cannot be read");
  return bytes;
}

}  // namespace quorvel
