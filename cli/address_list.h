// Reads an address list (-i) line by line as the captures go, holding one line at a time, in the
// forms editors save text in: UTF-8 with or without a byte-order mark, UTF-16 with one (what
// Windows Notepad calls "Unicode"), and line feeds, CR LF or lone CRs between the lines.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "text/file_read.h"

namespace quorvel {

/// One line of the list that names something to capture.
struct ListLine {
  std::size_t number = 0;  // counted from 1, over every line of the list
  std::string text;        // UTF-8, without the blanks around it
  bool too_long = false;   // longer than AddressList::max_line_bytes: `text` is empty
};

class AddressList {
 public:
  /// Reads up to `size` bytes into `buffer`, 0 at the end; throws FileReadError when it cannot.
  using ReadPiece = std::function<std::size_t(char* buffer, std::size_t size)>;

  /// No address is this long; a longer line is named rather than held.
  static constexpr std::size_t max_line_bytes = std::size_t{64} << 10;

  /// Reads through `read`, at most `limit` bytes in all.
  explicit AddressList(ReadPiece read, std::size_t limit = max_input_bytes);

  /// The next line that is neither blank nor a comment (starting with '#'), or nothing after the
  /// last. Throws FileReadError when the list cannot be read or holds more than `limit` bytes.
  std::optional<ListLine> next();

 private:
  enum class Encoding { unknown, utf8, utf16le, utf16be };

  // Replaces decoded_ with the next piece of the list as UTF-8; false at the list's end.
  bool read_more();
  void decode(std::string_view bytes);
  void decode_utf16_unit(char16_t unit);
  // The line read so far as next() gives it, if it names something; starts the next line.
  std::optional<ListLine> end_line();

  ReadPiece read_;
  std::size_t limit_;
  std::size_t read_so_far_ = 0;
  Encoding encoding_ = Encoding::unknown;
  std::string odd_byte_;         // UTF-16: a code unit's first byte, from the piece before
  char16_t high_surrogate_ = 0;  // UTF-16: the first half of a pair, from the unit before
  std::string decoded_;          // the piece being split into lines
  std::size_t taken_ = 0;        // how much of decoded_ the lines have taken
  bool after_cr_ = false;        // the last character taken was a CR
  std::string line_;
  bool line_too_long_ = false;
  std::size_t line_number_ = 0;  // of the last line ended
  bool ended_ = false;
};

}  // namespace quorvel
