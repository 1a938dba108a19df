/*
 * Checks the exact text format_ris_record gives for core and whole records. The tests start from
 * the shared full_record or from an empty record with a few fields set, format it, and compare
 * either the complete text or one line of it. Where a line is expected, the text looked for
 * includes the line feeds on both sides, so that a longer value or a tag inside another value
 * cannot match. Tables cover the joined title, the language, the year and values shaped like
 * further lines.
 */
#include "ris/ris_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "ris/full_book_record.h"
#include "ris/ris_write.h"

namespace quorvel {
namespace {

using testing::full_record;

// The complete text is compared, so a line too many fails as well as one missing or out of place.
// The record also has a subtitle, a page count and an original title, which the core fields must
// not show.
TEST(RisFormat, FormatsAllLinesInOrder) {
  EXPECT_EQ(format_ris_record(full_record()),
            "TY  - BOOK\n"
            "AU  - 刘慈欣\n"
            "AU  - Liu, Ken\n"
            "A4  - 张三\n"
            "AB  - 第一段。第二段。\n"
            "DA  - 2008-1\n"
            "PY  - 2008\n"
            "KW  - 科幻\n"
            "KW  - 小说, 长篇\n"
            "PB  - 重庆出版社\n"
            "SN  - 9787536692930\n"
            "T2  - 中国科幻基石丛书\n"
            "TI  - 三体\n"
            "ER  - \n"
            "\n");
}

TEST(RisFormat, WholeRecordAddsTheSubtitleAndItsLinesAfterTheTitleEachOnlyWhereKnown) {
  const std::string usual_lines = format_ris_record(full_record());
  // Everything up to the title line comes from the core record, so the whole record is held to the
  // same lines there and may differ only from the title on.
  const std::string before_title = usual_lines.substr(0, usual_lines.find("TI  - "));
  BookRecord without_pages = full_record();
  // Without these three the title stands alone and the SP, OP and M2 lines go; LA stays, because
  // the title's own characters still show Chinese.
  without_pages.pages.clear();
  without_pages.original_title.clear();
  without_pages.subtitle.clear();
  static const struct {
    bool full;
    std::string address;
    std::string added;  // the lines from "TI" to "ER"
  } cases[] = {
      {true, "https://book.example/subject/1/",
       "TI  - 三体\uFF1A地球往事\nSP  - 302\nOP  - The Three-Body Problem\n"
       "M2  - original-title: The Three-Body Problem\nLA  - zh\n"
       "UR  - https://book.example/subject/1/\nDP  - Quorvel\n"},
      {true, "",
       "TI  - 三体\uFF1A地球往事\nSP  - 302\nOP  - The Three-Body Problem\n"
       "M2  - original-title: The Three-Body Problem\nLA  - zh\nDP  - Quorvel\n"},
      {false, "/s", "TI  - 三体\nLA  - zh\nUR  - /s\nDP  - Quorvel\n"},
  };
  for (const auto& c : cases) {
    // The lines before the title stay as they are.
    const std::string text =
        format_ris_record(c.full ? full_record() : without_pages, RecordFields::whole, c.address);
    EXPECT_EQ(text, before_title + c.added + "ER  - \n\n") << c.address;
  }
}

// Chinese characters on either side are enough for the full-width colon without a blank; two Latin
// parts get a colon and a blank. With one part empty there is no colon and the other part stands
// alone.
TEST(RisFormat, WholeRecordJoinsTitleAndSubtitleAsTheirScriptDoes) {
  static const struct {
    std::string title, subtitle, expected;
  } cases[] = {
      {"黄金时代", "时代三部曲", "黄金时代\uFF1A时代三部曲"},
      {"TIGER×DRAGON1!", "龙与虎", "TIGER×DRAGON1!\uFF1A龙与虎"},
      {"三体", "Book One", "三体\uFF1ABook One"},
      {"Wang in Love and Bondage", "Three Novellas by Wang Xiaobo",
       "Wang in Love and Bondage: Three Novellas by Wang Xiaobo"},
      {"Title", "", "Title"},
      {"", "Only a subtitle", "Only a subtitle"},
  };
  for (const auto& c : cases) {
    BookRecord record;
    record.title = c.title;
    record.subtitle = c.subtitle;
    const std::string text = format_ris_record(record, RecordFields::whole);
    EXPECT_NE(text.find("\nTI  - " + c.expected + "\n"), std::string::npos) << text;
    // The file keeps the title's name.
    EXPECT_EQ(ris_file_name(record.title), c.title + ".ris");
  }
}

// Kana in the title or publisher decides for ja even beside kanji, as in 漢字と仮名; Chinese characters
// without kana give zh. Curved quotes and an ideographic full stop alone show no language.
TEST(RisFormat, WholeRecordNamesTheLanguageTheScriptShows) {
  static const struct {
    std::string title, subtitle, publisher;
    std::string language;  // empty: no LA line
  } cases[] = {
      {"とらドラ!", "", "", "ja"},
      {"TIGER×DRAGON", "", "KADOKAWA アスキー", "ja"},
      {"漢字と仮名", "", "", "ja"},
      {"黄金时代", "", "", "zh"},
      {"1984", "", "上海译文出版社", "zh"},
      {"Title", "副标题", "", "zh"},
      {"Wang in Love and Bondage", "", "State University of New York Press", ""},
      {"“Quoted”。", "", "", ""},
  };
  for (const auto& c : cases) {
    BookRecord record;
    record.title = c.title;
    record.subtitle = c.subtitle;
    record.publisher = c.publisher;
    const std::string text = format_ris_record(record, RecordFields::whole);
    if (c.language.empty()) {
      EXPECT_EQ(text.find("\nLA  - "), std::string::npos) << c.title;
    } else {
      // The DP line must follow at once, since these records have no address and so no UR line
      // between.
      EXPECT_NE(text.find("\nLA  - " + c.language + "\nDP  - "), std::string::npos) << c.title;
    }
    EXPECT_EQ(format_ris_record(record).find("\nLA  - "), std::string::npos) << c.title;
  }
}

TEST(RisFormat, EmptyValuesGiveNoLines) {
  EXPECT_EQ(format_ris_record(BookRecord{}), "TY  - BOOK\nER  - \n\n");
  BookRecord blank;
  blank.title = " \n\t";
  blank.authors = {"", " "};
  // The second tag is an ideographic space, which counts as blank like the ASCII ones.
  blank.tags = {"", "\xE3\x80\x80"};
  blank.abstract = "\n\n";
  EXPECT_EQ(format_ris_record(blank, RecordFields::whole), "TY  - BOOK\nDP  - Quorvel\nER  - \n\n");
}

// Characters are counted, not bytes: 二〇一九 takes twelve bytes in UTF-8. A date shorter than four
// characters, such as 19, is its own year.
TEST(RisFormat, YearIsFirstFourCharacters) {
  static const struct {
    std::string date;
    std::string year;
  } cases[] = {
      {"2019-5", "2019"},
      {"2019", "2019"},
      {"19", "19"},
      {"二〇一九年五月", "二〇一九"},
  };
  for (const auto& c : cases) {
    BookRecord record;
    record.date = c.date;
    const std::string text = format_ris_record(record);
    EXPECT_NE(text.find("\nDA  - " + c.date + "\n"), std::string::npos) << c.date;
    EXPECT_NE(text.find("\nPY  - " + c.year + "\n"), std::string::npos) << c.date;
  }
}

TEST(RisFormat, EveryValueStandsOnItsTagsLine) {
  static const struct {
    std::string name;
    std::string value;
    std::string line;  // the abstract's line as written
  } cases[] = {
      {"paragraphs", "第一段。\n第二段。\nThird.\nFourth.",
       "AB  - 第一段。第二段。 Third. Fourth.\n"},
      {"empty and blank lines", "a\n\n \t\nb\n", "AB  - a b\n"},
      {"a forged end", "a\nER  - ", "AB  - a ER -\n"},
      {"a forged record", "a\n\n \nER  - \n\nTY  - JOUR\nAU  - Fake",
       "AB  - a ER - TY - JOUR AU - Fake\n"},
      {"CR forging an end", "x\rER  - \rTY  - JOUR", "AB  - x ER - TY - JOUR\n"},
      {"CR LF forging an end", "x\r\nER  - \r\nTY  - JOUR", "AB  - x ER - TY - JOUR\n"},
      {"line separator", "x\xE2\x80\xA8TI  - forged", "AB  - x TI - forged\n"},
      {"paragraph separator", "x\xE2\x80\xA9TI  - forged", "AB  - x TI - forged\n"},
      {"next line", "x\xC2\x85TI  - forged", "AB  - x TI - forged\n"},
      {"a line feed first", "\nER  - ", "AB  - ER -\n"},
      {"characters that merely share bytes", "\xE2\x80\x94\xC2\xB7",
       "AB  - \xE2\x80\x94\xC2\xB7\n"},
  };
  // The same value goes into five fields at once, so a field that missed the folding would add a
  // line or leave a separator in the text.
  for (const auto& c : cases) {
    BookRecord record;
    record.abstract = c.value;
    record.title = c.value;
    record.publisher = c.value;
    record.tags = {c.value};
    record.authors = {c.value};
    const std::string text = format_ris_record(record);
    EXPECT_NE(text.find("\n" + c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << c.name;
    for (const char* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"}) {
      EXPECT_EQ(text.find(separator), std::string::npos) << c.name;
    }
    // One record of one line for each value, whatever the values hold.
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // TY, AU, AB, KW, PB, TI and ER make seven lines, and the empty line that closes the record is
    // the eighth.
    EXPECT_EQ(lines, 8u) << c.name << "\n" << text;
    // The original title stands on its two lines, Zotero's with its CSL name before the value.
    record.original_title = c.value;
    const std::string whole = format_ris_record(record, RecordFields::whole);
    // The tag with its blanks is six bytes. What is left keeps its line feed, so the M2 line must
    // start right after the OP line.
    const std::string value_line = c.line.substr(std::string_view("AB  - ").size());
    EXPECT_NE(whole.find("\nOP  - " + value_line + "M2  - original-title: " + value_line),
              std::string::npos)
        << c.name << "\n"
        << whole;
    EXPECT_EQ(whole.find('\r'), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
