#include "ris/ris_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::NotAFile;
using testing::OtherWriter;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

BookRecord full_record() {
  BookRecord record;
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
  record.tags = {"科幻", "小说, 长篇"};
  return record;
}

TEST(RisWrite, FormatsAllLinesInOrder) {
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

TEST(RisWrite, MoreFieldsAddTheSubtitleAndComeAfterTheTitleEachOnlyWhereKnown) {
  const std::string usual_lines = format_ris_record(full_record());
  const std::string before_title = usual_lines.substr(0, usual_lines.find("TI  - "));
  BookRecord without_pages = full_record();
  without_pages.pages.clear();
  without_pages.original_title.clear();
  without_pages.subtitle.clear();
  static const struct {
    bool full;
    std::string address;
    std::string added;  // the lines from "TI" to "ER"
  } cases[] = {
      {true, "https://book.example/subject/1/",
       "TI  - 三体\uFF1A地球往事\nSP  - 302\nOP  - The Three-Body Problem\nLA  - zh\n"
       "UR  - https://book.example/subject/1/\nDP  - Quorvel\n"},
      {true, "",
       "TI  - 三体\uFF1A地球往事\nSP  - 302\nOP  - The Three-Body Problem\nLA  - zh\nDP  - "
       "Quorvel\n"},
      {false, "/s", "TI  - 三体\nLA  - zh\nUR  - /s\nDP  - Quorvel\n"},
  };
  for (const auto& c : cases) {
    // The lines before the title stay as they are.
    const std::string text =
        format_ris_record(c.full ? full_record() : without_pages, MoreFields{c.address});
    EXPECT_EQ(text, before_title + c.added + "ER  - \n\n") << c.address;
  }
}

TEST(RisWrite, MoreFieldsJoinTitleAndSubtitleAsTheirScriptDoes) {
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
    const std::string text = format_ris_record(record, MoreFields{});
    EXPECT_NE(text.find("\nTI  - " + c.expected + "\n"), std::string::npos) << text;
    // The file keeps the title's name.
    EXPECT_EQ(ris_file_name(record.title), c.title + ".ris");
  }
}

TEST(RisWrite, MoreFieldsNameTheLanguageTheScriptShows) {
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
    const std::string text = format_ris_record(record, MoreFields{});
    if (c.language.empty()) {
      EXPECT_EQ(text.find("\nLA  - "), std::string::npos) << c.title;
    } else {
      EXPECT_NE(text.find("\nLA  - " + c.language + "\nDP  - "), std::string::npos) << c.title;
    }
    EXPECT_EQ(format_ris_record(record).find("\nLA  - "), std::string::npos) << c.title;
  }
}

TEST(RisWrite, EmptyValuesGiveNoLines) {
  EXPECT_EQ(format_ris_record(BookRecord{}), "TY  - BOOK\nER  - \n\n");
  BookRecord blank;
  blank.title = " \n\t";
  blank.authors = {"", " "};
  blank.tags = {"", "\xE3\x80\x80"};
  blank.abstract = "\n\n";
  EXPECT_EQ(format_ris_record(blank, MoreFields{}), "TY  - BOOK\nDP  - Quorvel\nER  - \n\n");
}

TEST(RisWrite, YearIsFirstFourCharacters) {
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

TEST(RisWrite, EveryValueStandsOnItsTagsLine) {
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
    EXPECT_EQ(lines, 8u) << c.name << "\n" << text;
  }
}

TEST(RisWrite, TitleLineFeedsLeaveTheRecordAndTheFileName) {
  BookRecord record;
  record.title = "上\n下";
  EXPECT_NE(format_ris_record(record).find("\nTI  - 上下\nER  - "), std::string::npos);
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
  BookRecord record;
  record.title = "T/itle";
  EXPECT_EQ(ris_path(record, "out/", std::nullopt), "out/Title.ris");
  EXPECT_EQ(ris_path(record, "out", std::nullopt), "outTitle.ris");
  EXPECT_EQ(ris_path(record, "out/", std::string("my/set")), "out/my/set.ris");
  EXPECT_EQ(ris_path(record, "o\nut/", std::string("s\nx")), "out/sx.ris");
}

TEST(RisWrite, AppendsSecondRecordToExistingFile) {
  ScopedTempDir dir;
  const BookRecord record = full_record();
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
    BookRecord record;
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
  const std::string dirs[] = {(dir.path() / "missing" / "").string(),
                              (dir.path() / "plain" / "").string()};
  for (const std::string& folder_prefix : dirs) {
    EXPECT_THROW(ris_write(full_record(), folder_prefix), RisWriteError) << folder_prefix;
  }
  EXPECT_EQ(read_file(dir.path() / "plain"), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// Runs ris_write in a child process whose files cannot grow past `limit` bytes; true when it
// failed with RisWriteError. A limit makes the kernel accept part of the record and then refuse
// the rest, as a full disk does.
bool write_fails_with_file_size_limit(const ScopedTempDir& dir, rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight {};
    getrlimit(RLIMIT_FSIZE, &tight);
    tight.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) ::_exit(2);
    try {
      ris_write(full_record(), dir.dir_prefix());
    } catch (const RisWriteError&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(RisWrite, FailedWriteLeavesFileAtItsOldLengthAndRemovesAFileItCreated) {
  const std::string old_content = "TY  - BOOK\nTI  - earlier\nER  - \n\n";
  static const struct {
    std::string name;
    bool existing;  // the file held old_content before
    rlim_t limit;   // how far files may grow
  } cases[] = {
      {"existing file, part of the record written", true, old_content.size() + 20},
      {"existing file, nothing written", true, old_content.size()},
      {"new file, part of the record written", false, 20},
      {"new file, nothing written", false, 0},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    if (c.existing) write_file(file, old_content);
    EXPECT_TRUE(write_fails_with_file_size_limit(dir, c.limit)) << c.name;
    if (c.existing) {
      EXPECT_EQ(read_file(file), old_content) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file))
          << c.name << ": the failed capture left a file behind";
    }
  }
}

TEST(RisWrite, FileCreatedOnAFullDiskIsRemoved) {
  ScopedTempDir dir;
  const std::filesystem::path disk = dir.path() / "disk";
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  // Fills the disk: the write stops short when it is full.
  std::ofstream(disk / "filler", std::ios::binary) << std::string(128 << 10, 'x');
  bool threw = false;
  try {
    ris_write(full_record(), (disk / "").string());
  } catch (const RisWriteError& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  const bool left_behind = std::filesystem::exists(disk / "三体.ris");
  ::umount(disk.c_str());
  EXPECT_TRUE(threw);
  EXPECT_FALSE(left_behind);
}

// A capture that removes the file it created after a failed write may do so while this one
// waits for its lock; what this one wrote would then go into a file no folder holds.
TEST(RisWrite, FileRemovedDuringTheWaitForItsLockIsOpenedAgain) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.path() / "三体.ris";
  OtherWriter other(file);
  int steps = 0;
  const Waiter wait{.sleep =
                        [&](std::chrono::milliseconds, std::stop_token) {
                          if (++steps == 2) {
                            std::filesystem::remove(file);
                            other.finish();
                          }
                        },
                    .stop = {},
                    .progress = {}};
  ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait);
  EXPECT_EQ(read_file(file), format_ris_record(full_record()));
}

TEST(RisWrite, WhatIsNoRegularFileIsRefusedWithNothingWritten) {
  for (const auto& c : testing::not_a_file_cases()) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    const NotAFile not_a_file(file, c.kind);
    BookRecord record = full_record();
    if (c.big) record.abstract = std::string(100 << 10, 'a');
    try {
      ris_write(record, dir.dir_prefix());
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RisWriteError& e) {
      EXPECT_EQ(std::string(e.what()),
                file.string() + " is not a regular file; nothing was written")
          << c.name;
    }
    EXPECT_FALSE(not_a_file.pipe_received_anything()) << c.name;
  }
}

TEST(RisWrite, LinksAreFollowedToTheFileTheyName) {
  static const struct {
    std::string name;
    bool target_exists;
  } cases[] = {
      {"link to a file", true},
      {"link to a file not yet made", false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const std::filesystem::path target = dir.path() / "target.ris";
    if (c.target_exists) write_file(target, "");
    std::filesystem::create_symlink(target, dir.path() / "三体.ris");
    ris_write(full_record(), dir.dir_prefix());
    EXPECT_EQ(read_file(target), format_ris_record(full_record())) << c.name;
  }
}

TEST(RisWrite, TornRecordAtTheEndIsCutAwayAndAnythingElseStays) {
  const std::string whole = "TY  - BOOK\nTI  - earlier\nER  - \n\n";  // four lines
  enum class Warned { nothing, torn, unfinished };
  static const struct {
    std::string name;
    std::string before;  // the file's content before the capture
    std::string after;   // what it holds before the new record: what stays, and line feeds added
    Warned warned;
    std::size_t line;  // where the unfinished text begins
  } cases[] = {
      // A beginning of a record as the writer writes it goes.
      {"torn after a whole record", whole + "TY  - BOOK\nAB  - half a", whole, Warned::torn, 0},
      {"torn first record", "TY  - BOOK\nAB  - half a", "", Warned::torn, 0},
      {"torn inside the first line", whole + "TY  - BO", whole, Warned::torn, 0},
      {"torn inside a tag", whole + "TY  - BOOK\nAU  - a\nA4  - b\nA", whole, Warned::torn, 0},
      {"torn after a line feed", whole + "TY  - BOOK\nAU  - a\n", whole, Warned::torn, 0},
      {"torn inside the end line", whole + "TY  - BOOK\nTI  - t\nER  ", whole, Warned::torn, 0},
      {"torn with every tag in order, the repeatable ones twice",
       whole +
           "TY  - BOOK\nAU  - a\nAU  - b\nA4  - c\nA4  - d\nAB  - e\nmore\n\nlines\nDA  - 2008-1\n"
           "PY  - 2008\nKW  - x\nKW  - y\nPB  - p\nSN  - 1\nT2  - s\nTI  - t\nSP  - 3\nOP  - o\n"
           "LA  - zh\nUR  - https://book.example/\nDP  - Quorvel\n",
       whole, Warned::torn, 0},
      {"torn right after a record without the closing empty line",
       "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nAU  - x", "TY  - BOOK\nTI  - a\nER  - \n\n",
       Warned::torn, 0},
      // A record with its end line is whole, whatever follows it on that line.
      {"end line without the closing empty line", whole + "TY  - BOOK\nTI  - t\nER  - \n",
       whole + "TY  - BOOK\nTI  - t\nER  - \n\n", Warned::nothing, 0},
      {"one record ending in its end line", "TY  - BOOK\nTI  - t\nER  - ",
       "TY  - BOOK\nTI  - t\nER  - \n\n", Warned::nothing, 0},
      {"end line without its blank", whole + "TY  - BOOK\nTI  - t\nER  -",
       whole + "TY  - BOOK\nTI  - t\nER  -\n\n", Warned::nothing, 0},
      {"records without empty lines between",
       "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nTI  - b\nER  - \n",
       "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nTI  - b\nER  - \n\n", Warned::nothing, 0},
      {"more empty lines after the last record", whole + "\n\n", whole + "\n\n", Warned::nothing,
       0},
      {"blanks after the last record", whole + "  ", whole + "  \n", Warned::nothing, 0},
      {"another program's line ends", "TY  - BOOK\r\nTI  - a\r\nER  - \r\n",
       "TY  - BOOK\r\nTI  - a\r\nER  - \r\n\n", Warned::nothing, 0},
      // Anything else is someone's own: it stays, and the record starts on a line of its own.
      {"an entry typed by hand", whole + "TY  - BOOK\nTI  - My own entry\nAU  - Me",
       whole + "TY  - BOOK\nTI  - My own entry\nAU  - Me\n", Warned::unfinished, 5},
      {"user's note", whole + "my notes\n", whole + "my notes\n", Warned::unfinished, 5},
      {"user's note without a line feed", whole + "my notes", whole + "my notes\n",
       Warned::unfinished, 5},
      {"user's note after empty lines", whole + "\n\nmy notes\nmore\n",
       whole + "\n\nmy notes\nmore\n", Warned::unfinished, 7},
      {"user's note naming a record", whole + "see TY  - BOOK\n", whole + "see TY  - BOOK\n",
       Warned::unfinished, 5},
      {"another type of record", whole + "TY  - JOUR\nTI  - j", whole + "TY  - JOUR\nTI  - j\n",
       Warned::unfinished, 5},
      {"a tag the writer never writes", whole + "TY  - BOOK\nAU  - a\nN1  - n\n",
       whole + "TY  - BOOK\nAU  - a\nN1  - n\n", Warned::unfinished, 5},
      {"an indented tag line", whole + "TY  - BOOK\nAU  - a\n  AB  - b",
       whole + "TY  - BOOK\nAU  - a\n  AB  - b\n", Warned::unfinished, 5},
      {"a tag the writer writes once, twice", whole + "TY  - BOOK\nTI  - a\nTI  - b\n",
       whole + "TY  - BOOK\nTI  - a\nTI  - b\n", Warned::unfinished, 5},
      {"a value line right after the type", whole + "TY  - BOOK\nmine\n",
       whole + "TY  - BOOK\nmine\n", Warned::unfinished, 5},
      {"a tag line cut where no tag of the writer's can follow",
       whole + "TY  - BOOK\nTI  - a\nAU  -", whole + "TY  - BOOK\nTI  - a\nAU  -\n",
       Warned::unfinished, 5},
      {"another program's unfinished record", "TY  - BOOK\r\nTI  - a\r\n",
       "TY  - BOOK\r\nTI  - a\r\n", Warned::unfinished, 1},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    write_file(dir.path() / "三体.ris", c.before);
    const RisWritten written = ris_write(full_record(), dir.dir_prefix());
    EXPECT_EQ(read_file(written.path), c.after + format_ris_record(full_record())) << c.name;
    // What it appended is all that came after what stayed: taking it back leaves the file as it
    // was.
    EXPECT_TRUE(written.appended.ends_with(format_ris_record(full_record()))) << c.name;
    if (c.warned != Warned::torn) {
      EXPECT_EQ(c.before + written.appended, read_file(written.path)) << c.name;
    }
    std::vector<std::string> expected;
    if (c.warned == Warned::torn) expected.emplace_back(torn_record_warning);
    if (c.warned == Warned::unfinished)
      expected.push_back(unfinished_text_warning(platform::utf8_of(written.path), c.line));
    EXPECT_EQ(written.warnings, expected) << c.name;
  }
}

// The writer reads a file in pieces (of 64 KiB; a mebibyte into the file, or from its end, is a
// border between two whatever their size up to that); what it looks for may straddle two.
TEST(RisWrite, FindsTornTailsAndDuplicatesAcrossItsReadingPieces) {
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  const BookRecord record = full_record();
  const std::string one = format_ris_record(record);
  const std::size_t sn_line = one.find("\nSN  - ");
  for (const std::size_t shift : {0u, 1u, 3u, 7u, 8u, 9u}) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    // The earlier record's ISBN line starts `shift` bytes before the first piece ends.
    const std::size_t before_line = mebibyte - shift - sn_line;
    write_file(file, std::string(before_line - 1, 'x') + "\n" + one);
    RisWritten written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(written.warnings.size(), 1u) << "duplicate, shift " << shift;

    // The last record's end straddles the first piece read from the file's end.
    const std::string torn = "TY  - BOOK\nAB  - " + std::string(mebibyte - shift - 17, 'a');
    write_file(file, one + torn);
    written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(read_file(file), one + one) << "torn tail, shift " << shift;
  }
}

TEST(RisWrite, RecordAlreadyInTheFileIsAppendedAgainWithAWarning) {
  BookRecord with_isbn = full_record();
  BookRecord other_isbn = full_record();
  other_isbn.isbn = "97875366929301";
  BookRecord no_isbn = full_record();
  no_isbn.isbn.clear();
  BookRecord other_title = no_isbn;
  other_title.title = "三体 II";
  BookRecord same_isbn_other_title = with_isbn;
  same_isbn_other_title.title = "三体 II";
  BookRecord longer_title = no_isbn;
  longer_title.title = "三体\n续";
  BookRecord multiline_title = no_isbn;
  multiline_title.title = "三体\nTI  - x";
  BookRecord no_isbn_no_subtitle = no_isbn;
  no_isbn_no_subtitle.subtitle.clear();
  BookRecord no_isbn_no_title = no_isbn_no_subtitle;
  no_isbn_no_title.title.clear();
  const std::optional<MoreFields> more = MoreFields{"https://book.example/subject/1/"};
  const std::optional<MoreFields> usual;
  static const struct {
    std::string name;
    BookRecord earlier;
    std::optional<MoreFields> earlier_more;
    BookRecord record;
    std::optional<MoreFields> record_more;
    bool warned;
  } cases[] = {
      {"same ISBN", with_isbn, usual, with_isbn, usual, true},
      {"same ISBN, other title", with_isbn, usual, same_isbn_other_title, usual, true},
      {"an ISBN that merely begins the same", with_isbn, usual, other_isbn, usual, false},
      {"no ISBN, same title", no_isbn, usual, no_isbn, usual, true},
      {"no ISBN, other title", no_isbn, usual, other_title, usual, false},
      {"no ISBN, same title over two lines", multiline_title, usual, multiline_title, usual, true},
      {"no ISBN, a title that merely begins the same", longer_title, usual, no_isbn, usual, false},
      // Lines after the title (--more-fields) and the title with its subtitle, either way round.
      {"no ISBN, both with more fields", no_isbn, more, no_isbn, more, true},
      {"no ISBN, more fields first", no_isbn, more, no_isbn, usual, true},
      {"no ISBN, more fields second", no_isbn, usual, no_isbn, more, true},
      {"no ISBN nor subtitle, more fields", no_isbn_no_subtitle, more, no_isbn_no_subtitle, more,
       true},
      {"same ISBN, more fields", with_isbn, more, with_isbn, usual, true},
      {"no ISBN, other title, more fields", no_isbn, more, other_title, more, false},
      {"neither ISBN nor title", no_isbn_no_title, usual, no_isbn_no_title, usual, false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const std::optional<std::string> series = "set";
    const RisWritten first = ris_write(c.earlier, dir.dir_prefix(), series, c.earlier_more);
    EXPECT_TRUE(first.warnings.empty()) << c.name;
    const RisWritten second = ris_write(c.record, dir.dir_prefix(), series, c.record_more);
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{"already in " + (dir.path() / "set.ris").string() +
                                            "; appended again"}
                 : std::vector<std::string>{};
    EXPECT_EQ(second.warnings, expected) << c.name;
    EXPECT_EQ(read_file(second.path), format_ris_record(c.earlier, c.earlier_more) +
                                          format_ris_record(c.record, c.record_more))
        << c.name;
  }
}

TEST(RisWrite, WaitsForAnotherWriterAndGivesUpAfterTenSeconds) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.path() / "三体.ris";
  OtherWriter other(file);
  std::chrono::milliseconds slept{0};
  const Waiter wait{
      .sleep = [&](std::chrono::milliseconds step, std::stop_token) { slept += step; },
      .stop = {},
      .progress = {}};
  try {
    ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait);
    FAIL() << "wrote past another writer's lock";
  } catch (const RisWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("locked for 10 seconds; nothing was written"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slept, std::chrono::seconds(10));
  EXPECT_EQ(read_file(file), "");

  int steps = 0;
  const Waiter released{.sleep =
                            [&](std::chrono::milliseconds, std::stop_token) {
                              if (++steps == 3) other.finish();
                            },
                        .stop = {},
                        .progress = {}};
  ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, released);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(read_file(file), format_ris_record(full_record()));
}

// Esc or Quit in the window requests the stop; the wait for another writer must not outlast it.
TEST(RisWrite, StopEndsTheWaitForAnotherWriterAtOnceWithNothingWritten) {
  const struct {
    std::string name;
    bool stop_before;  // requested before the writer starts, else during its third step
    bool real_sleep;   // the sleep the program uses, which throws when stopped
  } cases[] = {
      {"stopped during the wait, a sleep that returns", false, false},
      {"stopped during the wait, the real sleep", false, true},
      {"stopped before the wait, the real sleep", true, true},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    write_file(file, format_ris_record(full_record()));
    OtherWriter other(file);
    std::stop_source stop;
    if (c.stop_before) stop.request_stop();
    int steps = 0;
    Waiter wait{.sleep =
                    [&](std::chrono::milliseconds step, std::stop_token token) {
                      if (++steps == 3) stop.request_stop();
                      // Only a stopped sleep may run for real: it returns at once.
                      if (c.real_sleep && token.stop_requested()) interruptible_sleep(step, token);
                    },
                .stop = stop.get_token(),
                .progress = {}};
    if (c.stop_before) wait.sleep = interruptible_sleep;
    EXPECT_THROW(ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait),
                 Cancelled)
        << c.name;
    EXPECT_EQ(steps, c.stop_before ? 0 : 3) << c.name;
    EXPECT_EQ(read_file(file), format_ris_record(full_record())) << c.name;
  }
}

bool whole_records_only(const std::string& content, const std::string& record) {
  if (content.size() % record.size() != 0) return false;
  for (std::size_t at = 0; at < content.size(); at += record.size()) {
    if (content.compare(at, record.size(), record) != 0) return false;
  }
  return true;
}

// Several processes append to one file until it is full; each failed write is cut back. The
// file must end up holding whole records only, with no NUL bytes where a stale length was
// restored over another process's record.
void append_until_full(const std::filesystem::path& folder, const BookRecord& record) {
  std::vector<pid_t> writers;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int n = 0; n < 400 && failures < 200; ++n) {
        try {
          ris_write(record, (folder / "").string(), std::string("shared"));
        } catch (const RisWriteError&) {
          ++failures;
        }
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

TEST(RisWrite, WritersSharingAFullDiskLeaveWholeRecordsOnly) {
  ScopedTempDir dir;
  const std::filesystem::path disk = dir.path() / "disk";
  std::filesystem::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  BookRecord record = full_record();
  record.abstract = std::string(3000, 'a');
  append_until_full(disk, record);
  const std::string content = read_file(disk / "shared.ris");
  ::umount(disk.c_str());
  EXPECT_GT(content.size(), 100'000u);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_TRUE(whole_records_only(content, format_ris_record(record)));
}

// Without a file system to fill, a file-size limit does the same to every writer.
TEST(RisWrite, WritersSharingAFileThatCannotGrowLeaveWholeRecordsOnly) {
  ScopedTempDir dir;
  BookRecord record = full_record();
  record.abstract = std::string(3000, 'a');
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = 200'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  append_until_full(dir.path(), record);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  const std::string content = read_file(dir.path() / "shared.ris");
  EXPECT_GT(content.size(), 100'000u);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_TRUE(whole_records_only(content, format_ris_record(record)));
}

TEST(RisWrite, FolderThatCannotBeWrittenIsNamedWithWhatToDo) {
  ScopedTempDir dir;
  const std::filesystem::path folder = dir.path() / "closed";
  std::filesystem::create_directory(folder);
  // A read-only file system stops every user, the superuser included.
  const bool mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
  if (!mounted) ::chmod(folder.c_str(), 0555);
  if (!mounted && ::access(folder.c_str(), W_OK) == 0)
    GTEST_SKIP() << "every folder is writable here";
  static const struct {
    std::string name;
    std::filesystem::path folder;
    std::string says;
  } cases[] = {
      {"cannot be written", folder, "the folder " + folder.string() + " cannot be written"},
      {"missing", dir.path() / "missing",
       "the folder " + (dir.path() / "missing").string() + " does not exist"},
  };
  for (const auto& c : cases) {
    try {
      ris_write(full_record(), (c.folder / "").string());
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RisWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("another folder"), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  if (mounted) ::umount(folder.c_str());
  ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace quorvel
