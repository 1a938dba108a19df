#include "book/ris_write.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "tests/support/test_support.h"

namespace quorvel {
namespace {

using testing::ScopedTempDir;
using testing::read_file;
using testing::write_file;

book_info_dict full_record() {
  book_info_dict record;
  record.title = "三体";
  record.authors = {"刘慈欣", "Ken Liu"};
  record.abstract = "第一段。\n第二段。";
  record.publisher = "重庆出版社";
  record.subtitle = "地球往事";
  record.original_title = "The Three-Body Problem";
  record.translators = {"张三"};
  record.date = "2008-1";
  record.pages = "302";
  record.series = "中国科幻基石丛书";
  record.isbn = "9787536692930";
  record.tags = "科幻, 小说, ";
  return record;
}

TEST(RisWrite, FormatsAllLinesInOrder) {
  EXPECT_EQ(format_ris_record(full_record()),
            "TY  - BOOK\n"
            "A4  - 张三\n"
            "AB  - 第一段。\n第二段。\n"
            "AU  - 刘慈欣\n"
            "AU  - Ken Liu\n"
            "DA  - 2008-1\n"
            "PY  - 2008\n"
            "KW  - 科幻, 小说, \n"
            "PB  - 重庆出版社\n"
            "SN  - 9787536692930\n"
            "T2  - 中国科幻基石丛书\n"
            "TI  - 三体\n"
            "ER  - \n"
            "\n");
}

TEST(RisWrite, MoreFieldsComeAfterTheTitleEachOnlyWhereKnown) {
  const std::string usual_lines = format_ris_record(full_record());
  const std::string before_end = usual_lines.substr(0, usual_lines.size() - std::string("ER  - \n\n").size());
  book_info_dict without_pages = full_record();
  without_pages.pages.clear();
  without_pages.original_title.clear();
  static const struct {
    bool full;
    std::string address;
    std::string added;  // the lines between "TI" and "ER"
  } cases[] = {
      {true, "https://book.example/subject/1/",
       "SP  - 302\nOP  - The Three-Body Problem\nUR  - https://book.example/subject/1/\nDP  - Quorvel\n"},
      {true, "", "SP  - 302\nOP  - The Three-Body Problem\nDP  - Quorvel\n"},
      {false, "/s", "UR  - /s\nDP  - Quorvel\n"},
  };
  for (const auto& c : cases) {
    // The usual lines stay as they are: the page count and first-language title are not among them.
    const std::string text = format_ris_record(c.full ? full_record() : without_pages, MoreFields{c.address});
    EXPECT_EQ(text, before_end + c.added + "ER  - \n\n") << c.address;
  }
}

TEST(RisWrite, EmptyRecordKeepsEveryFixedLineAndNoNameLines) {
  EXPECT_EQ(format_ris_record(book_info_dict{}),
            "TY  - BOOK\nAB  - \nDA  - \nPY  - \nKW  - \nPB  - \nSN  - \nT2  - \nTI  - \nER  - \n\n");
}

TEST(RisWrite, YearIsFirstFourCharacters) {
  static const struct {
    std::string date;
    std::string year;
  } cases[] = {
      {"2019-5", "2019"},
      {"2019", "2019"},
      {"19", "19"},
      {"", ""},
      {"二〇一九年五月", "二〇一九"},
  };
  for (const auto& c : cases) {
    book_info_dict record;
    record.date = c.date;
    const std::string text = format_ris_record(record);
    EXPECT_NE(text.find("\nDA  - " + c.date + "\n"), std::string::npos) << c.date;
    EXPECT_NE(text.find("\nPY  - " + c.year + "\n"), std::string::npos) << c.date;
  }
}

TEST(RisWrite, ContinuationLinesThatReadAsTagsAreJoined) {
  static const struct {
    std::string abstract;
    std::string ab_line;
  } cases[] = {
      {"a\nb", "AB  - a\nb"},
      {"a\n\nb\n", "AB  - a\n\nb\n"},
      {"a\nER  - ", "AB  - a ER  - "},
      {"a\nER  -", "AB  - a ER  -"},
      {"a\n\n \nAU  - Fake", "AB  - a AU  - Fake"},
      {"a\n  TY  - BOOK", "AB  - a   TY  - BOOK"},
      {"a\nTV - x", "AB  - a TV - x"},
      {"a\nE1  - x\nb", "AB  - a E1  - x\nb"},
      {"a\nER  -x", "AB  - a\nER  -x"},
      {"a\nEr  - x", "AB  - a\nEr  - x"},
      {"a\nER   - x", "AB  - a\nER   - x"},
      {"a\n1E  - x", "AB  - a\n1E  - x"},
      {"\nER  - ", "AB  -  ER  - "},
  };
  for (const auto& c : cases) {
    book_info_dict record;
    record.abstract = c.abstract;
    const std::string text = format_ris_record(record);
    EXPECT_NE(text.find("\n" + c.ab_line + "\nDA  - "), std::string::npos)
        << c.abstract << "\n---\n" << text;
  }
}

TEST(RisWrite, TitleLineFeedsStayInRecordButNotInFileName) {
  book_info_dict record;
  record.title = "上\n下";
  EXPECT_NE(format_ris_record(record).find("\nTI  - 上\n下\nER  - "), std::string::npos);
  EXPECT_EQ(ris_path(record, "", std::nullopt), "上下.ris");
}

TEST(RisWrite, FileNameDropsCharactersFileSystemsRefuse) {
  static const struct {
    std::string title;
    std::string name;
  } cases[] = {
      {"A/B", "AB.ris"},
      {"../x", "..x.ris"},
      {"a\\b", "ab.ris"},
      {"C:?*", "C.ris"},
      {"<\"q\">|", "q.ris"},
      {"tab\there\x01\x7f", "tabhere.ris"},
      {" spaced ", " spaced .ris"},
      {"", ".ris"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ris_file_name(c.title), c.name) << c.title;
  }
}

TEST(RisWrite, LongTitleIsCutAtCharacterBoundaryToFit255Bytes) {
  std::string title;
  for (int i = 0; i < 300; ++i) title += "书";  // three bytes each
  const std::string name = ris_file_name(title);
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.size(), 83 * 3 + 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".ris");
  EXPECT_EQ(name.substr(0, 3), "书");

  const std::string ascii(300, 'x');
  EXPECT_EQ(ris_file_name(ascii).size(), 255u);
}

TEST(RisWrite, PathJoinsDirectoryAndSeriesVerbatimExceptLineFeeds) {
  book_info_dict record;
  record.title = "T/itle";
  EXPECT_EQ(ris_path(record, "out/", std::nullopt), "out/Title.ris");
  EXPECT_EQ(ris_path(record, "out", std::nullopt), "outTitle.ris");
  EXPECT_EQ(ris_path(record, "out/", std::string("my/set")), "out/my/set.ris");
  EXPECT_EQ(ris_path(record, "o\nut/", std::string("s\nx")), "out/sx.ris");
}

TEST(RisWrite, AppendsSecondRecordToExistingFile) {
  ScopedTempDir dir;
  const book_info_dict record = full_record();
  write_file(dir.path() / "三体.ris", "existing\n");

  const RisWritten first = ris_write(record, dir.dir_prefix());
  const RisWritten second = ris_write(record, dir.dir_prefix());

  EXPECT_EQ(first.title, "三体");
  EXPECT_EQ(first.path, dir.path() / "三体.ris");
  EXPECT_EQ(second.path, first.path);
  const std::string one = format_ris_record(record);
  EXPECT_EQ(read_file(first.path), "existing\n" + one + one);
}

TEST(RisWrite, HostileTitlesStayInsideTheFolder) {
  ScopedTempDir dir;
  std::filesystem::create_directory(dir.path() / "out");
  const std::string titles[] = {"../x", "..", "a\\b", "C:?*", "/etc/passwd", std::string(300, 'y')};
  for (const std::string& title : titles) {
    book_info_dict record;
    record.title = title;
    const RisWritten written = ris_write(record, (dir.path() / "out" / "").string());
    EXPECT_EQ(written.path.parent_path(), dir.path() / "out") << title;
    EXPECT_TRUE(std::filesystem::exists(written.path)) << title;
  }
  std::size_t outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "out") ++outside;
  }
  EXPECT_EQ(outside, 0u);
}

TEST(RisWrite, UnopenablePathFailsAndWritesNothing) {
  ScopedTempDir dir;
  write_file(dir.path() / "plain", "");
  const std::string dirs[] = {(dir.path() / "missing" / "").string(), (dir.path() / "plain" / "").string()};
  for (const std::string& ris_dir : dirs) {
    EXPECT_THROW(ris_write(full_record(), ris_dir), RisWriteError) << ris_dir;
  }
  EXPECT_EQ(read_file(dir.path() / "plain"), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// A file-size limit makes the kernel accept part of the record and then refuse the rest,
// which is what a full disk does.
TEST(RisWrite, FailedWriteLeavesFileAtItsOldLength) {
  ScopedTempDir dir;
  const std::string old_content = "TY  - BOOK\nTI  - earlier\nER  - \n\n";
  write_file(dir.path() / "三体.ris", old_content);

  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = old_content.size() + 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);

  EXPECT_THROW(ris_write(full_record(), dir.dir_prefix()), RisWriteError);

  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(read_file(dir.path() / "三体.ris"), old_content);
}

}  // namespace
}  // namespace quorvel
