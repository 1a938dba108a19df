// UTF-8 text: cleaning bytes into well-formed text, stepping and cutting at character boundaries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

/// `bytes` with every sequence that is not well-formed UTF-8 removed without a trace
/// (overlong forms, surrogates and code points past U+10FFFF included).
std::string utf8_clean(std::string_view bytes);

/// Length of the well-formed UTF-8 character at the start of `bytes` (1 to 4), or 0 when the
/// bytes there do not start one.
std::size_t utf8_well_formed_length(std::string_view bytes);

/// The position of the character after the one that starts at `pos` in UTF-8 `text`:
/// `pos` plus one, then past any continuation bytes; text.size() at the end.
std::size_t utf8_next(std::string_view text, std::size_t pos);

/// The code point of the character that starts at `pos` in UTF-8 `text`; U+FFFD where the
/// bytes there are not a well-formed character.
char32_t utf8_decode(std::string_view text, std::size_t pos);

/// `code_point` appended to `out` in UTF-8; U+FFFD for a surrogate or a value past U+10FFFF.
void utf8_append(std::string& out, char32_t code_point);

/// The longest start of UTF-8 `text` that is at most `max_bytes` long and does not end inside
/// a character.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

/// `text` without the UTF-8 byte-order mark that some editors put at the start of a file; it
/// belongs to the file, not to its text.
std::string_view without_byte_order_mark(std::string_view text);

}  // namespace quorvel
