/*
 * Compresses a run of zero bytes into a gzip body piece by piece, so memory holds one block of
 * zeros and the packed result, not the unpacked size.
 */
#include "tests/support/gzip_zeros.h"

#include <zlib.h>

#include <algorithm>

namespace quorvel::testing {

std::string gzip_of_zeros(std::size_t size) {
  z_stream stream{};
  // 15 is the largest window; adding 16 asks zlib for a gzip wrapper instead of its own.
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  const std::string zeros(std::size_t{1} << 20, '\0');
  std::string packed;
  char buffer[1 << 16];
  while (size > 0 || stream.avail_in > 0) {
    if (stream.avail_in == 0) {
      const std::size_t piece = std::min(size, zeros.size());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
      stream.avail_in = static_cast<uInt>(piece);
      size -= piece;
    }
    // A full output buffer may mean more is waiting, so deflate() runs again until it leaves room.
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, Z_NO_FLUSH);
      packed.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  int state = Z_OK;
  // Writes what deflate() still holds and the gzip trailer; with a size of 0 this alone makes a
  // valid empty body.
  while (state != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    state = deflate(&stream, Z_FINISH);
    packed.append(buffer, sizeof buffer - stream.avail_out);
  }
  deflateEnd(&stream);
  return packed;
}

}  // namespace quorvel::testing
