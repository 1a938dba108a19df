// Turns the bytes of a response body in the encoding its server declared into UTF-8 text,
// dropping sequences that are not valid.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// `bytes` decoded from `encoding` ("utf-8" in any spelling, or any name iconv knows) into UTF-8;
/// invalid sequences are dropped. Throws std::invalid_argument for an unknown encoding.
std::string decode_text(std::string_view bytes, const std::string& encoding);

}  // namespace quorvel
