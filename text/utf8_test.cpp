/*
 * Runs the UTF-8 helpers over tables of byte strings and checks them against exact expected
 * results. The first test feeds whole strings through the cleaner, the second steps and cuts one
 * mixed-width text, and the third takes each character through decoding and back through encoding.
 * The cases lean on the edges, where a range ends or a sequence breaks off, and the tests share no
 * state.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_text.h"

namespace quorvel {
namespace {

using testing::hex;

TEST(Utf8Clean, KeepsWellFormedTextAndDropsEveryIllFormedSequence) {
  // A std::string built from a bare literal stops at the first NUL, so the case that holds one
  // gives its length, 6, in both columns.
  static const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"ascii with controls and NUL", std::string("x\ty\0z\n", 6), std::string("x\ty\0z\n", 6)},
      {"one to four bytes", "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
       "x\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"edges of the ranges",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"byte-order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"lone continuation bytes", "x\x80\xBFy", "xy"},
      {"C0 and C1 leads are always overlong", "x\xC0\x80\xC1\xBFy", "xy"},
      {"overlong three-byte form", "x\xE0\x80\xAFy", "xy"},
      {"overlong four-byte form", "x\xF0\x80\x80\xAFy", "xy"},
      {"surrogates", "x\xED\xA0\x80\xED\xBF\xBFy", "xy"},
      {"past U+10FFFF", "x\xF4\x90\x80\x80\xF5\x80\x80\x80\xFFy", "xy"},
      {"truncated at the end", "xy\xE4\xB8", "xy"},
      {"truncated four-byte at the end", "xy\xF0\x9F\x98", "xy"},
      {"lead alone at the end", "xy\xC3", "xy"},
      // The byte that breaks a sequence is scanned again as a possible start of a character.
      {"truncated before ascii", "\xE4\xB8x\xC3y", "xy"},
      {"truncated before a good character", "\xC2\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"truncated before a good four-byte character", "\xF0\x9F\xF0\x9F\x98\x80",
       "\xF0\x9F\x98\x80"},
      // Unicode's own example of maximal subparts, its letters a to d written w to z here so that
      // none of them reads as a hex digit.
      {"maximal subparts", "w\xF1\x80\x80\xE1\x80\xC2x\x80y\x80\xBFz", "wxyz"},
      {"GBK bytes", "\xD6\xD0\xCE\xC4xyz", "xyz"},
  };
  for (const auto& c : cases) {
    // In "maximal subparts", F1 80 80 lacks its fourth byte, E1 80 its third and C2 its second;
    // each goes, and so do the stray 80 and BF bytes, which leaves w, x, y and z.
    EXPECT_EQ(hex(utf8_clean(c.input)), hex(c.expected)) << c.what << ": " << hex(c.input);
  }
}

TEST(Utf8Text, StepsAndCutsAtCharacterBoundaries) {
  const std::string text = "a中b";  // 1 + 3 + 1 bytes
  EXPECT_EQ(utf8_next(text, 0), 1u);
  // Position 1 holds the lead byte: one step gives 2, and the continuation bytes at 2 and 3 are
  // passed to reach "b" at 4.
  EXPECT_EQ(utf8_next(text, 1), 4u);
  EXPECT_EQ(utf8_next(text, 4), 5u);
  static const struct {
    // Limits 2 and 3 fall inside the three-byte character and so give back only "a"; 9 is past the
    // end and gives the whole text.
    std::size_t max_bytes;
    std::string prefix;
  } cases[] = {{0, ""}, {1, "a"}, {2, "a"}, {3, "a"}, {4, "a中"}, {5, "a中b"}, {9, "a中b"}};
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_prefix(text, c.max_bytes), c.prefix) << c.max_bytes;
  }
}

TEST(Utf8Text, DecodesAndEncodesCodePoints) {
  static const struct {
    std::string bytes;
    char32_t code_point;
  } cases[] = {
      {"A", U'A'},
      {"\xC2\xA0", 0xA0},
      {"\xE4\xB8\xAD", U'中'},
      {"\xF0\x9F\x98\x80", 0x1F600},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_decode(c.bytes, 0), c.code_point) << hex(c.bytes);
    // A fresh string for each case, since utf8_append adds to what is already there.
    std::string encoded;
    utf8_append(encoded, c.code_point);
    EXPECT_EQ(encoded, c.bytes) << hex(c.bytes);
  }
  // What is not a character reads, and is written, as U+FFFD.
  for (const std::string bad : {"\xFF", "\xE4\xB8", "\xED\xA0\x80", ""}) {
    // The empty string checks a position equal to the size; ED A0 80 would spell the surrogate
    // U+D800.
    EXPECT_EQ(utf8_decode(bad, 0), 0xFFFDu) << hex(bad);
  }
  // Both ends of the surrogate range, and the first value past U+10FFFF.
  for (const char32_t bad : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string encoded;
    utf8_append(encoded, bad);
    EXPECT_EQ(encoded, "\xEF\xBF\xBD") << static_cast<unsigned>(bad);
  }
}

}  // namespace
}  // namespace quorvel
