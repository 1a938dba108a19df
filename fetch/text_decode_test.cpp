/*
 * Exercises the decoder at three levels: bytes in a named encoding, a page's charset label turned
 * into the converter's name, and a whole page whose encoding has to be worked out. Tables pair
 * inputs with expected results, and a failed check prints its row's label or input while the loop
 * goes on to the next row. The page tests look at the decoded text first, then at what decode_page
 * reports about a charset it does not know or had to overrule.
 */
#include "fetch/text_decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/test_text.h"

namespace quorvel {
namespace {

using testing::hex;

// The four UTF-8 spellings take the utf8_clean branch, because names_utf8 drops hyphens and
// underscores and ignores case. Other names go to the converter as written, without passing
// through encoding_of_label.
TEST(DecodeText, DecodesTheNamedEncodingAndDropsWhatIsInvalidInIt) {
  static const struct {
    const char* encoding;
    // A std::string, since the UTF-16 rows hold zero bytes: a plain C string of "A\0\x2D\x4E"
    // would end after the A, so those rows give their length.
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

// Each round adds three GBK bytes and four UTF-8 bytes, so 300,000 bytes become 400,000. The 64
// KiB output buffer has to be emptied at least seven times, which covers the output_full path and
// the joining of the pieces.
TEST(DecodeText, ConvertsLongInputInPieces) {
  std::string gbk;
  std::string utf8;
  for (int i = 0; i < 100000; ++i) {
    // The literal is split because a hex escape takes every hex digit that follows: "\xD0a" would
    // be read as one escape too large for a char.
    gbk +=
        "\xD6\xD0"
        "a";
    utf8 += "中a";
  }
  // A plain comparison under EXPECT_TRUE keeps a failure from printing two strings of 400,000
  // bytes.
  EXPECT_TRUE(decode_text(gbk, "gbk") == utf8);
}

// A label is trimmed and lowered, then must equal a whole table word. So " gbk " matches, while
// "gbk big5" fails on its inner blank, and "gb" is not accepted as the start of "gb18030".
TEST(EncodingOfLabel, ReadsLabelsAsBrowsersDo) {
  static const struct {
    const char* label;
    std::optional<std::string> encoding;
  } cases[] = {
      {"utf-8", "UTF-8"},
      {"UTF8", "UTF-8"},
      {"gbk", "GB18030"},
      {"GB2312", "GB18030"},
      {"x-gbk", "GB18030"},
      {"gb18030", "GB18030"},
      {" gbk ", "GB18030"},
      {"big5", "BIG5-HKSCS"},
      {"shift_jis", "CP932"},
      {"sjis", "CP932"},
      {"euc-jp", "EUC-JP"},
      {"euc-kr", "CP949"},
      {"utf-16", "UTF-16LE"},
      {"utf-16be", "UTF-16BE"},
      {"iso-8859-1", "CP1252"},
      {"us-ascii", "CP1252"},
      {"windows-1251", "CP1251"},
      {"koi8-r", "KOI8-R"},
      {"no-such", std::nullopt},
      {"", std::nullopt},
      {"gbk big5", std::nullopt},
      {"gb", std::nullopt},
      {"utf-8//TRANSLIT", std::nullopt},
      {"x\033]0;OWNED\007", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(encoding_of_label(c.label), c.encoding) << c.label;
}

// Every encoding the table names must be one the converter has.
TEST(EncodingOfLabel, NamesOnlyEncodingsTheConverterKnows) {
  // One label for each row of label_table. The list is written by hand, so a new row there is
  // tested only once a label for it is added here.
  for (const char* label :
       {"utf-8",        "gbk",          "big5",         "shift_jis",    "euc-jp",
        "iso-2022-jp",  "euc-kr",       "utf-16le",     "utf-16be",     "latin1",
        "iso-8859-2",   "iso-8859-5",   "iso-8859-7",   "iso-8859-15",  "windows-1250",
        "windows-1251", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "windows-874",  "koi8-r",       "koi8-u",
        "ibm866",       "macintosh"}) {
    const std::optional<std::string> encoding = encoding_of_label(label);
    // Must be an ASSERT, as the next line dereferences the optional.
    ASSERT_TRUE(encoding) << label;
    // Only the absence of an exception counts. In UTF-16 the third byte of "abc" is half a unit,
    // which is dropped and not reported as an error.
    EXPECT_NO_THROW(decode_text("abc", *encoding)) << label << " as " << *encoding;
  }
}

// The rows follow the order of precedence: byte-order mark, known header charset, known <meta>
// charset, then UTF-8. Non-ASCII rows in GBK, Big5 and the like need bytes that are not
// well-formed UTF-8, or the UTF-8 trial would win.
TEST(DecodePage, DecodesAsTheMarkTheHeaderOrThePageSays) {
  const std::string meta_gbk = "<meta charset=\"gbk\">";
  static const struct {
    const char* what;
    std::string bytes;
    std::string content_type;
    std::string expected;
  } cases[] = {
      {"no declaration", "\xE4\xB8\xAD\xFF", "", "\xE4\xB8\xAD"},
      {"UTF-8 declared", "<meta charset=utf-8>\xE4\xB8\xAD", "", "<meta charset=utf-8>中"},
      {"GBK in the header", "\xD6\xD0\xCE\xC4", "text/html; charset=GBK", "中文"},
      {"GB2312 in the header", "\xD6\xD0\xCE\xC4", "text/html; charset=gb2312", "中文"},
      {"GBK in the page", meta_gbk + "\xD6\xD0\xCE\xC4", "", meta_gbk + "中文"},
      {"GBK in the page, as the header has none", meta_gbk + "\xD6\xD0", "text/html",
       meta_gbk + "中"},
      {"the header before the page", meta_gbk + "\xE4\xB8\xAD", "text/html; charset=utf-8",
       meta_gbk + "中"},
      {"an unknown charset in the header gives way to the page", meta_gbk + "\xD6\xD0",
       "text/html; charset=x-unknown", meta_gbk + "中"},
      {"an unknown charset in the page is read as UTF-8", "<meta charset=x-unknown>\xE4\xB8\xAD",
       "", "<meta charset=x-unknown>中"},
      {"bytes invalid in GBK are dropped", "\xD6\xD0\xFFx", "text/html; charset=gbk", "中x"},
      {"GB18030 beyond GBK", "\x94\x39\xFC\x36", "text/html; charset=gbk", "\xF0\x9F\x98\x80"},
      {"Big5", "\xA4\xA4\xA4\xE5", "text/html; charset=big5", "中文"},
      {"Shift_JIS", "\x93\xFA\x96\x7B", "text/html; charset=Shift_JIS", "日本"},
      {"EUC-KR", "\xC7\xD1\xB1\xB9", "text/html; charset=euc-kr", "한국"},
      {"Latin-1 read as Windows-1252", "\x80 caf\xE9", "text/html; charset=iso-8859-1", "€ café"},
      {"UTF-16 with its mark, little end first", std::string("\xFF\xFE\x2D\x4E\x87\x65", 6), "",
       "中文"},
      {"UTF-16 with its mark, big end first", std::string("\xFE\xFF\x4E\x2D\x65\x87", 6), "",
       "中文"},
      {"the mark before the header", std::string("\xFF\xFE\x2D\x4E", 4), "text/html; charset=gbk",
       "中"},
      {"a UTF-8 mark is dropped", "\xEF\xBB\xBF\xE4\xB8\xAD", "text/html; charset=gbk", "中"},
      {"UTF-16 declared in the header", std::string("\x2D\x4E", 2), "text/html; charset=utf-16",
       "中"},
      {"UTF-16 declared in the page is no UTF-16", "<meta charset=utf-16>\xE4\xB8\xAD", "",
       "<meta charset=utf-16>中"},
      {"empty", "", "text/html; charset=gbk", ""},
  };
  for (const auto& c : cases) {
    // Only the text is compared. A few invalid bytes do not overrule a declaration: in
    // "\xD6\xD0\xFFx" one of three non-ASCII bytes is dropped, and 1 * 2 > 3 is false, so GBK
    // stands.
    EXPECT_EQ(hex(decode_page(c.bytes, c.content_type).text), hex(c.expected)) << c.what;
  }
}

// The titles are UTF-8 bytes even under the gbk declaration. That row is therefore read as UTF-8,
// yet expects no report, because gbk is a label the table knows.
TEST(DecodePage, NamesTheCharacterSetThePageDeclaresWhenItCannotDecodeIt) {
  static const struct {
    const char* what;
    std::string bytes;
    std::optional<std::string> expected;
  } cases[] = {
      {"a character set it was decoded from", R"(<meta charset="gbk"><title>书</title>)",
       std::nullopt},
      {"one that cannot be decoded", R"(<meta charset="x-klingon"><title>书</title>)", "x-klingon"},
      {"declared the old way",
       R"(<meta http-equiv="Content-Type" content="text/html; charset=X-Klingon"><title>书</title>)",
       "x-klingon"},
      {"UTF-8", R"(<meta charset="UTF-8"><title>书</title>)", std::nullopt},
      {"UTF-16, which a page read as ASCII is not", "<meta charset=utf-16>", std::nullopt},
      {"nothing declared", "<title>书</title>", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decode_page(c.bytes).undecodable_charset, c.expected) << c.what;
}

// A misconfigured mirror serves a GBK page as UTF-8; a browser re-saves a page in UTF-8 and keeps
// its old <meta>. The bytes win, and the page says what was overruled.
TEST(DecodePage, ReadsBytesThatContradictTheDeclarationAsWhatTheyAre) {
  // Read as UTF-8, all ten non-ASCII bytes are invalid; 10 * 2 > 10 holds, so decode_page goes on
  // to try other encodings.
  const std::string gbk = "\xD6\xD0\xCE\xC4 \xC1\xF5\xB4\xC8\xD0\xC0";  // 中文 刘慈欣
  const std::string utf8 = "中文 刘慈欣";
  const std::string meta_gbk = "<meta charset=\"gbk\">";
  // GB18030 can also read the Big5 bytes used below, as different characters, so that row passes
  // only if the page's own declaration is tried before GB18030.
  const std::string meta_big5 = "<meta charset=\"big5\">";
  const std::string utf8_header = "text/html; charset=utf-8";
  using Overrule = std::optional<CharsetOverrule>;
  static const struct {
    const char* what;
    std::string bytes;
    std::string content_type;
    std::string expected;
    // The first member is the label as declared, the second the converter's name. An empty second
    // member means no candidate fitted: "a\xFF\xFF\xFFb" loses all three bad bytes in UTF-8 and in
    // GB18030, so the UTF-8 reading "ab" is kept.
    Overrule overruled;
  } cases[] = {
      {"GBK served as UTF-8, the page declaring GBK", meta_gbk + gbk, utf8_header, meta_gbk + utf8,
       CharsetOverrule{"utf-8", "GB18030"}},
      {"GBK served as UTF-8, the page declaring nothing", gbk, utf8_header, utf8,
       CharsetOverrule{"utf-8", "GB18030"}},
      {"Big5 served as UTF-8, the page declaring Big5", meta_big5 + "\xA4\xA4\xA4\xE5", utf8_header,
       meta_big5 + "中文", CharsetOverrule{"utf-8", "BIG5-HKSCS"}},
      {"GBK declared nowhere", gbk, "", utf8, CharsetOverrule{"", "GB18030"}},
      {"UTF-8 saved under its old GBK declaration", meta_gbk + utf8, "", meta_gbk + utf8,
       CharsetOverrule{"gbk", "UTF-8"}},
      {"UTF-8 served as GBK", utf8, "text/html; charset=gbk", utf8,
       CharsetOverrule{"gbk", "UTF-8"}},
      {"UTF-8 under a Latin-1 declaration", "caf\xC3\xA9", "text/html; charset=iso-8859-1", "café",
       CharsetOverrule{"iso-8859-1", "UTF-8"}},
      {"bytes no likely encoding reads",
       "a\xFF\xFF\xFF"
       "b",
       utf8_header, "ab", CharsetOverrule{"utf-8", ""}},
      // Read as declared:
      {"GBK as declared", meta_gbk + gbk, "", meta_gbk + utf8, std::nullopt},
      {"ASCII under any declaration", meta_gbk + "abc", "", meta_gbk + "abc", std::nullopt},
      {"UTF-8 with a stray bad byte", "中文\xFF" + utf8, utf8_header, "中文" + utf8, std::nullopt},
      {"a byte-order mark decides", "\xEF\xBB\xBF" + utf8, "text/html; charset=gbk", utf8,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const DecodedPage page = decode_page(c.bytes, c.content_type);
    EXPECT_EQ(hex(page.text), hex(c.expected)) << c.what;
    EXPECT_EQ(page.overruled_charset, c.overruled) << c.what;
    // Holds for every row, since each declared label is one the table knows; being overruled is
    // reported separately from being unknown.
    EXPECT_EQ(page.undecodable_charset, std::nullopt) << c.what;
  }
}

// Caught by hand because the message is checked too: it must contain the rejected name. FAIL is
// reached only when nothing is thrown.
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
