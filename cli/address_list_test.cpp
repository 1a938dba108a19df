/*
 * Checks AddressList through a reader that hands out a string in pieces of a chosen size, so that
 * byte-order marks, code units and line ends are cut at different places. utf16() builds encoded
 * input, pieces_of() plays the pipe, and lines_of() gathers what next() gives until it gives
 * nothing. The two last tests turn to the limits: the bytes one line may hold and the bytes the
 * whole list may have.
 */
#include "cli/address_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {
namespace {

// `ascii` in UTF-16 with its byte-order mark, "\x02" standing for 书 and "\x01" for a character
// of two units (a surrogate pair).
std::string utf16(std::string_view ascii, bool little_endian) {
  std::string bytes = little_endian ? "\xFF\xFE" : "\xFE\xFF";
  const auto unit = [&](char16_t u) {
    const char high = static_cast<char>(u >> 8);
    const char low = static_cast<char>(u & 0xFF);
    bytes += little_endian ? low : high;
    bytes += little_endian ? high : low;
  };
  for (const char c : ascii) {
    if (c == '\x01') {
      unit(0xD83D);  // U+1F4D6, an open book
      unit(0xDCD6);
    } else if (c == '\x02') {
      unit(0x4E66);  // 书
    } else {
      // Through unsigned char, since where char is signed a byte above 0x7F would be widened with
      // its sign and give a wrong unit.
      unit(static_cast<unsigned char>(c));
    }
  }
  return bytes;
}

// Reads `list` in pieces of `piece` bytes at most, as a pipe may give them.
AddressList::ReadPiece pieces_of(const std::string& list, std::size_t piece) {
  // Shared because std::function copies what it holds: with a plain counter a copy of the reader
  // would start from its own position.
  auto at = std::make_shared<std::size_t>(0);
  // `list` is held by reference, so it has to outlive the reader made from it. At its end the
  // smallest of the three sizes is 0, which is how AddressList learns that nothing follows.
  return [&list, piece, at](char* buffer, std::size_t size) {
    const std::size_t n = std::min({size, piece, list.size() - *at});
    std::copy_n(list.data() + *at, n, buffer);
    *at += n;
    return n;
  };
}

// Every line `list` gives, read through pieces of `piece` bytes at most.
std::vector<ListLine> lines_of(const std::string& list, std::size_t piece = 65536) {
  AddressList reader(pieces_of(list, piece));
  std::vector<ListLine> lines;
  while (std::optional<ListLine> line = reader.next()) lines.push_back(*line);
  return lines;
}

struct Expected {
  std::size_t number;
  std::string text;
};

TEST(AddressList, ReadsTheLinesInEveryEncodingAndLineEndEditorsSave) {
  const std::vector<Expected> two = {{1, "https://a/"}, {2, "https://b/"}};
  const std::vector<Expected> with_comment = {{2, "https://a/"}, {4, "https://b/"}};
  static const struct {
    const char* name;
    std::string list;
    std::vector<Expected> expected;
  } cases[] = {
      {"LF", "https://a/\nhttps://b/\n", two},
      {"CR LF", "https://a/\r\nhttps://b/\r\n", two},
      {"CR only", "https://a/\rhttps://b/\r", two},
      {"no line end after the last", "https://a/\nhttps://b/", two},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBFhttps://a/\r\nhttps://b/", two},
      {"UTF-16 LE", utf16("https://a/\r\nhttps://b/\r\n", true), two},
      {"UTF-16 BE", utf16("https://a/\nhttps://b/", false), two},
      {"UTF-16 LE with CR only", utf16("https://a/\rhttps://b/", true), two},
      {"blank lines and comments counted, not given",
       "# list\r\n  https://a/  \r\n\r\n\t\rhttps://b/\n",
       {{2, "https://a/"}, {5, "https://b/"}}},
      {"UTF-16 comments", utf16("#x\nhttps://a/\n\nhttps://b/", true), with_comment},
      {"characters beyond one unit",
       utf16("https://a/\x02\x01\n", true),
       {{1, "https://a/\xE4\xB9\xA6\xF0\x9F\x93\x96"}}},
      {"a lone surrogate",
       utf16("x", true) + std::string("\x3D\xD8y\x00", 4),
       {{1, "x\xEF\xBF\xBDy"}}},
      {"an odd byte at the end", utf16("x", false) + std::string(1, '\0'), {{1, "x\xEF\xBF\xBD"}}},
      {"nothing", "", {}},
      {"a byte-order mark alone", "\xFF\xFE", {}},
  };
  for (const auto& c : cases) {
    // Pieces of every size cut the marks, the pairs and the CR LFs anywhere.
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{65536}}) {
      const std::vector<ListLine> lines = lines_of(c.list, piece);
      // An ASSERT, because the loop below indexes c.expected by the lines received and would run
      // past its end if there were too many.
      ASSERT_EQ(lines.size(), c.expected.size()) << c.name << ", pieces of " << piece;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].number, c.expected[i].number) << c.name << ", pieces of " << piece;
        EXPECT_EQ(lines[i].text, c.expected[i].text) << c.name << ", pieces of " << piece;
        EXPECT_FALSE(lines[i].too_long) << c.name;
      }
    }
  }
}

TEST(AddressList, NamesALineTooLongToBeAnAddressWithoutHoldingIt) {
  const std::string long_line(AddressList::max_line_bytes + 1, 'x');
  // The second line is one byte over the limit and is reported without its text. The third is
  // longer still but starts with '#', so it gives nothing, and the fourth line is the third
  // result.
  const std::vector<ListLine> lines =
      lines_of("https://a/\n" + long_line + "\n#" + long_line + "\nhttps://b/\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].number, 2u);
  EXPECT_TRUE(lines[1].too_long);
  EXPECT_EQ(lines[1].text, "");
  // A comment may be as long as it likes.
  EXPECT_EQ(lines[2].number, 4u);
  EXPECT_EQ(lines[2].text, "https://b/");
  // Just fits.
  const std::string fits(AddressList::max_line_bytes, 'y');
  EXPECT_EQ(lines_of(fits)[0].text, fits);
}

TEST(AddressList, StopsAtItsLimit) {
  const std::string list = "https://a/\nhttps://b/\n";
  AddressList reader(pieces_of(list, 4), std::size_t{12});
  EXPECT_EQ(reader.next()->text, "https://a/");
  EXPECT_THROW(reader.next(), FileReadError);
}

}  // namespace
}  // namespace quorvel
