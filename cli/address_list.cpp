/*
 * Turns a list that arrives as bytes, in pieces of whatever size the reader gives, into numbered
 * lines of UTF-8, and hands out those that name something. next() takes characters from decoded_
 * and, when they run out, has read_more() fetch and decode another piece. What a piece may cut in
 * two (a code unit, a surrogate pair, a CR LF, a line) waits in a member until the next piece
 * completes it. The encoding is chosen once, from the first bytes, and the list is read forward a
 * single time.
 */
#include "cli/address_list.h"

#include <utility>

#include "text/ascii.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

constexpr std::size_t piece_size = 65536;
constexpr char32_t replacement_character = 0xFFFD;

bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

AddressList::AddressList(ReadPiece read, std::size_t limit)
    : read_(std::move(read)), limit_(limit) {}

bool AddressList::read_more() {
  decoded_.clear();
  taken_ = 0;
  std::string piece(piece_size, '\0');
  std::size_t size = 0;
  // The byte-order mark is read whole before the encoding is chosen, however short the pieces.
  do {
    const std::size_t n = read_(piece.data() + size, piece.size() - size);
    // Compared by subtraction, which cannot wrap because read_so_far_ never passes limit_. With a
    // limit of 12 and pieces of 4, three reads just fit and the fourth finds 4 > 0 and throws.
    if (n > limit_ - read_so_far_) throw FileReadError(larger_than_limit(limit_));
    read_so_far_ += n;
    size += n;
    if (n == 0) break;
  } while (encoding_ == Encoding::unknown && size < 3);
  piece.resize(size);
  std::string_view bytes = piece;
  if (encoding_ == Encoding::unknown) {
    encoding_ = Encoding::utf8;
    if (bytes.starts_with("\xFF\xFE")) {
      encoding_ = Encoding::utf16le;
      bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFE\xFF")) {
      encoding_ = Encoding::utf16be;
      bytes.remove_prefix(2);
    } else {
      bytes = without_byte_order_mark(bytes);
    }
  }
  // size still counts a mark taken off above, so a list that is nothing but a mark is not taken
  // for the end here; the next read gives 0 and ends it.
  if (size == 0) {
    // What a UTF-16 list left unfinished is no character.
    if (high_surrogate_ != 0 || !odd_byte_.empty()) utf8_append(decoded_, replacement_character);
    high_surrogate_ = 0;
    odd_byte_.clear();
    return !decoded_.empty();
  }
  decode(bytes);
  return true;
}

void AddressList::decode(std::string_view bytes) {
  if (encoding_ == Encoding::utf8) {
    decoded_.assign(bytes);
    return;
  }
  std::string units = std::exchange(odd_byte_, {});
  units.append(bytes);
  const bool little_endian = encoding_ == Encoding::utf16le;
  std::size_t i = 0;
  // With 5 bytes the units at 0 and 2 are decoded and i stops at 4; the byte there waits in
  // odd_byte_ for the next piece.
  for (; i + 1 < units.size(); i += 2) {
    const auto first = static_cast<unsigned char>(units[i]);
    const auto second = static_cast<unsigned char>(units[i + 1]);
    decode_utf16_unit(
        static_cast<char16_t>(little_endian ? (second << 8) | first : (first << 8) | second));
  }
  odd_byte_ = units.substr(i);
}

void AddressList::decode_utf16_unit(char16_t unit) {
  if (high_surrogate_ != 0) {
    const char16_t high = std::exchange(high_surrogate_, 0);
    if (is_low_surrogate(unit)) {
      // Each half carries ten bits: D83D DCD6 gives 0x10000 + (0x3D << 10) + 0xD6 = 0x1F4D6.
      utf8_append(decoded_, 0x10000 + ((char32_t{high} - 0xD800) << 10) + (unit - 0xDC00));
      return;
    }
    utf8_append(decoded_, replacement_character);
  }
  if (is_high_surrogate(unit)) {
    high_surrogate_ = unit;
  } else {
    utf8_append(decoded_, is_low_surrogate(unit) ? replacement_character : char32_t{unit});
  }
}

std::optional<ListLine> AddressList::end_line() {
  // Counted before the line is judged, so blank lines and comments take numbers too and a message
  // points at the line an editor shows.
  ++line_number_;
  const std::string_view text = trim_blanks(line_);
  std::optional<ListLine> line;
  if (!text.empty() && text.front() != '#') {
    line = line_too_long_ ? ListLine{line_number_, {}, true}
                          : ListLine{line_number_, std::string(text), false};
  }
  line_.clear();
  line_too_long_ = false;
  return line;
}

std::optional<ListLine> AddressList::next() {
  while (!ended_) {
    while (taken_ < decoded_.size()) {
      const char c = decoded_[taken_++];
      // CR LF ends one line, as a lone CR or a lone LF does.
      if (std::exchange(after_cr_, c == '\r') && c == '\n') continue;
      if (c == '\n' || c == '\r') {
        if (std::optional<ListLine> line = end_line()) return line;
      } else if (line_.size() < max_line_bytes) {
        line_ += c;
      } else {
        line_too_long_ = true;
      }
    }
    if (!read_more()) {
      ended_ = true;
      // The last line, when no line end follows it.
      if (!line_.empty()) return end_line();
    }
  }
  return std::nullopt;
}

}  // namespace quorvel
