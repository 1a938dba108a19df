#include "fetch/text_decode.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/support/test_text.h"

namespace quorvel {
namespace {

using testing::hex;

TEST(DecodeText, DecodesTheNamedEncodingAndDropsWhatIsInvalidInIt) {
  static const struct {
    const char* encoding;
    std::string input;
    std::string expected;
  } cases[] = {
      {"utf-8", "\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD"},
      {"UTF-8", "\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD"},
      {"utf8", "\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD"},
      {"Utf_8", "\xE4\xB8\xAD\xFF", "\xE4\xB8\xAD"},
      {"gbk", "\xD6\xD0\xCE\xC4xyz", "中文xyz"},
      {"GB18030", "\xD6\xD0\xCE\xC4", "中文"},
      {"gbk", "", ""},
      // A lead byte without a valid trail byte goes; the trail byte, a character itself, stays.
      {"gbk", "\x81\x20xy", " xy"},
      {"gbk", "\xFFx\xFFy", "xy"},
      {"gbk", "\xD6\xD0\xCE", "中"},
      {"ISO-8859-1", "caf\xE9", "café"},
      {"UTF-16LE", std::string("A\0\x2D\x4E", 4), "A中"},
      {"UTF-16LE", std::string("A\0\x2D", 3), "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex(decode_text(c.input, c.encoding)), hex(c.expected))
        << c.encoding << ": " << hex(c.input);
  }
}

TEST(DecodeText, ConvertsLongInputInPieces) {
  std::string gbk;
  std::string utf8;
  for (int i = 0; i < 100000; ++i) {
    gbk +=
        "\xD6\xD0"
        "a";
    utf8 += "中a";
  }
  EXPECT_TRUE(decode_text(gbk, "gbk") == utf8);
}

TEST(DecodeText, RejectsAnUnknownEncoding) {
  try {
    decode_text("abc", "no-such-encoding");
    FAIL() << "no failure";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("no-such-encoding"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace quorvel
