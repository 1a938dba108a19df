// A gzip body far larger unpacked than on the wire, for the fetch's limit on decompressed pages.
#pragma once

#include <cstddef>
#include <string>

namespace quorvel::testing {

/// A gzip body that unpacks to `size` zero bytes, made without holding them all.
std::string gzip_of_zeros(std::size_t size);

}  // namespace quorvel::testing
