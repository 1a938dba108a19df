/*
 * Checks visible_controls against a table of inputs and the exact text each should show. Escaped
 * ranges are paired with the characters just outside them, so that a bound moved either way fails
 * a case. is_hidden_format_character is exercised only through these results.
 */
#include "text/visible_controls.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(VisibleControls, WritesControlsAndLineBreaksAsEscapesAndKeepsEverythingElse) {
  static const struct {
    const char* what;
    // A hex escape in a literal takes in every hex digit after it, so several inputs are split
    // before a letter such as "b". The input with a NUL gives its length, 5, or it would end at
    // "a".
    std::string input;
    // A doubled backslash here is one backslash in the result.
    std::string shown;
  } cases[] = {
      {"plain text", "三体 (Quorvel) a\\b \"q\" <b>&amp;", "三体 (Quorvel) a\\b \"q\" <b>&amp;"},
      {"empty", "", ""},
      {"line feed, carriage return, tab", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td"},
      {"escape sequences of a terminal", "x\033]0;OWNED\007\033[8m", "x\\x1b]0;OWNED\\x07\\x1b[8m"},
      {"NUL and the other C0 ends", std::string("a\0b\x01\x1f", 5), "a\\x00b\\x01\\x1f"},
      {"DEL",
       "a\x7F"
       "b",
       "a\\x7fb"},
      {"C1 controls as characters",
       "a\xC2\x80"
       "b\xC2\x85"
       "c\xC2\x9B"
       "d\xC2\x9F",
       "a\\u0080b\\u0085c\\u009bd\\u009f"},
      {"first and last character past C1", "\xC2\xA0\xC3\xBF", "\xC2\xA0\xC3\xBF"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"their neighbours stay", "\xE2\x80\xA7\xE2\x80\xAF", "\xE2\x80\xA7\xE2\x80\xAF"},
      {"a right-to-left override",
       "Invoice\xE2\x80\xAE"
       "fdp.exe",
       "Invoice\\u202efdp.exe"},
      {"every directional formatting character",
       "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8"
       "\xE2\x81\xA9\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C",
       "\\u202a\\u202b\\u202c\\u202d\\u2066\\u2067\\u2068\\u2069\\u200e\\u200f\\u061c"},
      {"zero-width characters",
       "a\xE2\x80\x8B\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0\xEF\xBB\xBF"
       "b",
       "a\\u200b\\u200c\\u200d\\u2060\\ufeffb"},
      {"the characters beside them stay",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x81\xA1\xE2\x81\xAA\xD8\x9B\xEF\xBB\xBE",
       "\xE2\x80\x8A\xE2\x80\x90\xE2\x81\xA1\xE2\x81\xAA\xD8\x9B\xEF\xBB\xBE"},
      {"four-byte character", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a lone C1 byte",
       "a\x9B"
       "31m",
       "a\\x9b31m"},
      {"ill-formed sequences byte by byte", "\xC0\x80\xE4\xB8x\xFF", "\\xc0\\x80\\xe4\\xb8x\\xff"},
      {"a good character after a broken one", "\xE4\xC3\xA9", "\\xe4\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(visible_controls(c.input), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace quorvel
