/*
 * Checks the tests for single characters, then the joining of lines by one_line(). The joining
 * rows take both ways through that function: a tidy text is copied as it is, while anything else
 * is decoded and rebuilt line by line. A failed row does not stop the ones after it.
 */
#include "text/cjk.h"

#include <gtest/gtest.h>

#include <string_view>

namespace quorvel {
namespace {

TEST(Cjk, TellsTheScriptsApart) {
  static const struct {
    char32_t c;
    // Kana and han rows are CJK too, but not the reverse: U+3000 is CJK alone. U+2E7F lies one
    // below U+2E80, where the first CJK range starts.
    bool cjk, kana, han;
  } cases[] = {
      {U'中', true, false, true},       {U'。', true, false, false},
      {U'ら', true, true, false},       {U'ド', true, true, false},
      {U'！', true, false, false},      {U'𠀀', true, false, true},
      {U'A', false, false, false},      {U'é', false, false, false},
      {U'·', false, false, false},      {U'\u3000', true, false, false},
      {U'\u2E7F', false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_cjk(c.c), c.cjk) << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_kana(c.c), c.kana) << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_han(c.c), c.han) << static_cast<unsigned>(c.c);
  }
  // ASCII bytes are skipped without calling the test; "×" is decoded and refused, and "と" is the
  // first match.
  EXPECT_TRUE(holds_character("TIGER×DRAGON とらドラ!", is_kana));
  EXPECT_FALSE(holds_character("龙与虎 TIGER", is_kana));
  EXPECT_TRUE(holds_character("龙与虎 TIGER", is_han));
}

TEST(Cjk, PutsLinesOnOneLineAsTheirScriptsJoinThem) {
  static const struct {
    std::string_view input;
    std::string_view expected;
  } cases[] = {
      {"第一段。\n第二段。", "第一段。第二段。"},
      {"First.\nSecond.", "First. Second."},
      {"中文。\nEnglish.", "中文。 English."},
      {"English.\n中文。", "English. 中文。"},
      // Blank runs inside a line are one blank; ends lose blanks and ideographic spaces.
      {"  a \t\f b\xC2\xA0\xC2\xA0 c  ", "a b c"},
      {"\xE3\x80\x80\xE3\x80\x80开头缩进\xE3\x80\x80 \n\xE3\x80\x80\xE3\x80\x80下一段",
       "开头缩进下一段"},
      {"中\xE3\x80\x80间", "中\xE3\x80\x80间"},
      // Every kind of line break; empty and blank lines go.
      {"一\r\n二\r三\xC2\x85四\xE2\x80\xA8五\xE2\x80\xA9六", "一二三四五六"},
      {"\n\n a \n \n\t\nb\n\n", "a b"},
      {"", ""},
      {" \n\xE3\x80\x80", ""},
      {"ER  - x\nTY  - BOOK", "ER - x TY - BOOK"},
      // Each way a tidy line can be untidy, one at a time.
      {"a b·中文", "a b·中文"},
      {"a  b", "a b"},
      {"a\tb", "a b"},
      {"a\vb", "a b"},
      {"a\xC2\xA0"
       "b",
       "a b"},
      {" a", "a"},
      {"a ", "a"},
      {"a\xE3\x80\x80", "a"},
      {"\xE3\x80\x80"
       "a",
       "a"},
      {"\xE2\x80\xA8", ""},
      {"a\xE2\x80\x94"
       "b",
       "a\xE2\x80\x94"
       "b"},
  };
  for (const auto& c : cases) {
    // The rows with "·" and the dash U+2014 must come back unchanged: their first bytes, C2 and E2
    // 80, also begin no-break spaces and line breaks, so only the byte after tells them apart.
    EXPECT_EQ(one_line(c.input), c.expected) << c.input;
  }
}

}  // namespace
}  // namespace quorvel
