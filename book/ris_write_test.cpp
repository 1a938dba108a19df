/*
 * Tests how RIS records are formatted, how their files are named and how they are appended, mostly
 * as tables of cases run through one loop. The formatting and naming functions are compared with
 * text written out by hand, while the tests of ris_write read the file back and compare it with
 * what format_ris_record returns, so a slip in the format shows only in the former. Failed writes
 * are brought about for real, by child processes under a file-size limit and by small tmpfs
 * mounts, which are skipped where mounting is refused. Waits for a lock run through the sleep in
 * LockWait, which is also where a test lets the lock go, or asks for a stop, at a known step.
 */
#include "book/ris_write.h"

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
#include <fstream>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::NotAFile;
using testing::OtherWriter;
using testing::ScopedTempDir;
using testing::read_file;
using testing::write_file;

// The book most tests write, with an author in each script and an abstract of two paragraphs. It
// comes back by value, so a test may clear or change entries in its own copy. The title decides
// the file name, so a new title here means changing the "三体.ris" paths spelled out in the tests
// below.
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

// Spells the text out instead of building it from the record: the tests that append to files take
// their expected content from format_ris_record itself and would agree with any change to the
// format.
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
  // Cuts off the closing "ER  - \n\n", 8 bytes, so that a case's added lines can be put in front
  // of it and the close added back.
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

// Characters and bytes part ways in the last case: the first four characters of "二〇一九年五月" take 12
// bytes, and a cut after four bytes would end inside the second one. A date shorter than four
// characters, such as "19", is its own year.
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
    // The line feeds on both sides make the search match a whole line: "PY  - 19" alone would also
    // be found at the front of "PY  - 1999".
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
    // The text searched for runs from the line feed before the tag to the start of the next tag's
    // line, so it pins both ends of the abstract as well as its middle.
    EXPECT_NE(text.find("\n" + c.ab_line + "\nDA  - "), std::string::npos)
        << c.abstract << "\n---\n" << text;
  }
}

TEST(RisWrite, TitleLineFeedsStayInRecordButNotInFileName) {
  book_info_dict record;
  record.title = "上\n下";
  EXPECT_NE(format_ris_record(record).find("\nTI  - 上\n下\nER  - "), std::string::npos);
  // With an empty folder the path is the bare file name. The line feed goes because ris_file_name
  // drops all bytes below 0x20, so the two characters close up without a blank between them.
  EXPECT_EQ(ris_path(record, "", std::nullopt), "上下.ris");
}

// Characters are dropped, not replaced, so two titles can share a name: "A/B" and "AB" both give
// "AB.ris". Dots and blanks stay; "../x" loses only its slash, which is enough to make it a plain
// name. In the case with the tab, "\t" is followed by "here", so "tab" and "here" are joined. An
// empty title leaves just the extension.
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
  // Of the 255 bytes ".ris" takes 4, which leaves 251. 83 characters of three bytes fill 249 of
  // them; the 84th would need bytes 250 to 252, so it is left out whole and the name ends up at
  // 253 bytes.
  EXPECT_EQ(name.size(), 83 * 3 + 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".ris");
  EXPECT_EQ(name.substr(0, 3), "书");

  // With one byte per character no room is lost at the cut: 251 letters and ".ris" make exactly
  // 255.
  const std::string ascii(300, 'x');
  EXPECT_EQ(ris_file_name(ascii).size(), 255u);
}

// The folder is put in front as plain text, so its closing slash is the caller's to give: "out"
// and "Title.ris" become "outTitle.ris". A slash in a title is dropped, while one in a series name
// stays and leads into a subfolder. Line feeds go from the whole path, the folder's part included.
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
  // This text is no beginning of a record: its 9 bytes are fewer than the 11 of the first line "TY
  // - BOOK\n" and do not match its start, so torn_tail_start leaves them in place.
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
  // Each title would lead elsewhere, or be refused, if it were used as a path unchanged. The
  // folder relies on ris_file_name here: ".." turns into "...ris" and "/etc/passwd" into
  // "etcpasswd.ris". The 300 letters would be too long for a name without the cut to 255 bytes.
  const std::string titles[] = {"../x", "..", "a\\b", "C:?*", "/etc/passwd", std::string(300, 'y')};
  for (const std::string& title : titles) {
    book_info_dict record;
    record.title = title;
    // The empty last part gives the folder its closing separator. Without it ris_path would write
    // "out...ris" and the like beside the folder instead of inside it.
    const RisWritten written = ris_write(record, (dir.path() / "out" / "").string());
    EXPECT_EQ(written.path.parent_path(), dir.path() / "out") << title;
    EXPECT_TRUE(std::filesystem::exists(written.path)) << title;
  }
  // Looks at the parent folder too: a file that climbed out by one level would appear there next
  // to "out".
  std::size_t outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "out") ++outside;
  }
  EXPECT_EQ(outside, 0u);
}

TEST(RisWrite, UnopenablePathFailsAndWritesNothing) {
  ScopedTempDir dir;
  write_file(dir.path() / "plain", "");
  // Two ways for the open to fail: a folder that does not exist, and a regular file used as if it
  // were a folder. The checks after the loop make sure that the first was not created on the way
  // and the second was not written to.
  const std::string dirs[] = {(dir.path() / "missing" / "").string(), (dir.path() / "plain" / "").string()};
  for (const std::string& ris_dir : dirs) {
    EXPECT_THROW(ris_write(full_record(), ris_dir), RisWriteError) << ris_dir;
  }
  EXPECT_EQ(read_file(dir.path() / "plain"), "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

// Runs ris_write in a child process whose files cannot grow past `limit` bytes; true when it
// failed with RisWriteError. A limit makes the kernel accept part of the record and then refuse
// the rest, as a full disk does.
bool write_fails_with_file_size_limit(const ScopedTempDir& dir, rlim_t limit) {
  // The limit belongs to a process, so it is set in a child; set here it would also hold for
  // whatever files the test program itself writes later.
  const pid_t child = ::fork();
  if (child == 0) {
    // By default the signal sent for passing the limit ends the process. Ignored, it lets the
    // write come back with an error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight {};
    // Read first so that only the soft limit changes and the hard one is handed back as it was.
    getrlimit(RLIMIT_FSIZE, &tight);
    tight.rlim_cur = limit;
    // The exit status carries the result: 2 when the limit could not be set, 1 when ris_write
    // threw RisWriteError, 0 when it wrote. The child leaves by _exit, which runs no exit handlers
    // and does not flush output buffers copied from the parent, so nothing is printed twice.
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
  // Only status 1 counts. A child ended by a signal, or one that could not set its limit, gives
  // false as well, so the caller's check fails instead of passing for the wrong reason.
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(RisWrite, FailedWriteLeavesFileAtItsOldLengthAndRemovesAFileItCreated) {
  // One whole record of 11 + 14 + 8 = 33 bytes. Because it ends with its closing empty line, the
  // search for a torn tail finds nothing to cut, and a change in the file's length can come only
  // from the new record.
  const std::string old_content = "TY  - BOOK\nTI  - earlier\nER  - \n\n";
  // Limits are lengths of the whole file, not of one write. With 33 bytes already there, a limit
  // of 53 lets in 20 bytes of the new record, its first line of 11 and 9 bytes of the next, while
  // a limit of 33 refuses the first byte. The limits 20 and 0 do the same to a file that starts
  // empty.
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
    // A fresh folder for each case, so that a file from the case before cannot be taken for one
    // this case left.
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    if (c.existing) write_file(file, old_content);
    EXPECT_TRUE(write_fails_with_file_size_limit(dir, c.limit)) << c.name;
    if (c.existing) {
      EXPECT_EQ(read_file(file), old_content) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": the failed capture left a file behind";
    }
  }
}

TEST(RisWrite, FileCreatedOnAFullDiskIsRemoved) {
  ScopedTempDir dir;
  const std::filesystem::path disk = dir.path() / "disk";
  std::filesystem::create_directory(disk);
  // Mounting takes rights that ordinary users lack, so a refusal skips the test rather than
  // failing it.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  // Fills the disk: the write stops short when it is full.
  std::ofstream(disk / "filler", std::ios::binary) << std::string(128 << 10, 'x');
  // Outcomes are kept in variables and checked after the unmount, so that the disk is gone before
  // the temporary folder is cleaned up.
  bool threw = false;
  try {
    ris_write(full_record(), (disk / "").string());
  } catch (const RisWriteError& e) {
    threw = true;
    // Tells a failed append from a failed open, whose messages begin "cannot open" or "cannot
    // create": the test means the disk to run out at the write, once the file is open.
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  // Looked up while the disk is still mounted, since the content of a tmpfs vanishes with the
  // unmount.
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
  const LockWait wait{std::chrono::seconds(10),
                      [&](std::chrono::milliseconds, std::stop_token) {
                        // The order matters: the name is removed first and the lock let go second.
                        // The other way round, the waiting writer could take the lock while the
                        // file was still in its folder, and the case would not arise. Doing it at
                        // the second step makes sure the wait has begun.
                        if (++steps == 2) {
                          std::filesystem::remove(file);
                          other.finish();
                        }
                      },
                      {}};
  ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait);
  EXPECT_EQ(read_file(file), format_ris_record(full_record()));
}

TEST(RisWrite, WhatIsNoRegularFileIsRefusedWithNothingWritten) {
  for (const auto& c : testing::not_a_file_cases()) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    const NotAFile not_a_file(file, c.kind);
    book_info_dict record = full_record();
    // 100 KiB is more than the 64 KiB a Linux pipe holds by default, so a record of this size
    // could not go whole into a pipe that nobody reads.
    if (c.big) record.abstract = std::string(100 << 10, 'a');
    try {
      ris_write(record, dir.dir_prefix());
      // ADD_FAILURE lets the loop go on; FAIL would leave the test here, without the check on the
      // pipe and without the remaining cases.
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RisWriteError& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + " is not a regular file; nothing was written") << c.name;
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
    // The target is left empty so that after the write it should hold one record and nothing else.
    // In the other case the link points at a name that does not exist yet.
    if (c.target_exists) write_file(target, "");
    std::filesystem::create_symlink(target, dir.path() / "三体.ris");
    ris_write(full_record(), dir.dir_prefix());
    // Read through the target's own path, not through the link, which shows where the bytes really
    // went.
    EXPECT_EQ(read_file(target), format_ris_record(full_record())) << c.name;
  }
}

TEST(RisWrite, EveryKindOfLineBreakBecomesALineFeedBeforeTheTagGuard) {
  // The last case is there for its bytes: the dash E2 80 94 and the no-break space C2 A0 begin
  // like the separators E2 80 A8 and C2 85, so a replacement that looked only at leading bytes
  // would damage them.
  static const struct {
    std::string name;
    std::string value;
    std::string line;  // the abstract's line(s) as written
  } cases[] = {
      {"CR forging an end", "x\rER  - \rTY  - JOUR", "AB  - x ER  -  TY  - JOUR\n"},
      {"CR LF forging an end", "x\r\nER  - \r\nTY  - JOUR", "AB  - x ER  -  TY  - JOUR\n"},
      {"line separator", "x\xE2\x80\xA8TI  - forged", "AB  - x TI  - forged\n"},
      {"paragraph separator", "x\xE2\x80\xA9TI  - forged", "AB  - x TI  - forged\n"},
      {"next line", "x\xC2\x85TI  - forged", "AB  - x TI  - forged\n"},
      {"CR between paragraphs", "one\rtwo\r\n\r\nthree", "AB  - one\ntwo\n\nthree\n"},
      {"CR at the end", "one\r", "AB  - one\n\n"},
      {"characters that merely share bytes", "\xE2\x80\x94\xC2\xA0", "AB  - \xE2\x80\x94\xC2\xA0\n"},
  };
  for (const auto& c : cases) {
    book_info_dict record;
    // The same value goes into three entries, so a forged line has three places to come from. The
    // table's expected line is that of the abstract; the searches for leftover separators and for
    // a second type line cover the whole record.
    record.abstract = c.value;
    record.title = c.value;
    record.publisher = c.value;
    const std::string text = format_ris_record(record);
    EXPECT_NE(text.find("\n" + c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(text.find('\r'), std::string::npos) << c.name;
    for (const char* separator : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"}) {
      EXPECT_EQ(text.find(separator), std::string::npos) << c.name;
    }
    // One record, typed as a book, whatever the values hold.
    std::size_t type_lines = 0;
    for (std::size_t at = text.find("TY  -"); at != std::string::npos; at = text.find("TY  -", at + 1)) {
      // A type line counts only at the start of a line. The record's own stands at position 0 with
      // no line feed before it, and testing for that first also keeps text[at - 1] from reading in
      // front of the string.
      if (at == 0 || text[at - 1] == '\n') ++type_lines;
    }
    EXPECT_EQ(type_lines, 1u) << c.name;
  }
}

TEST(RisWrite, TornRecordAtTheEndIsCutAwayAndAnythingElseStays) {
  const std::string whole = "TY  - BOOK\nTI  - earlier\nER  - \n\n";  // four lines
  // The one warning a case expects, or none. The line number in the table matters only for
  // "unfinished" and is 0 elsewhere.
  enum class Warned { nothing, torn, unfinished };
  static const struct {
    std::string name;
    std::string before;  // the file's content before the capture
    std::string after;   // what it holds before the new record: what stays, and line feeds added
    Warned warned;
    std::size_t line;    // where the unfinished text begins
  } cases[] = {
      // A beginning of a record as the writer writes it goes.
      {"torn after a whole record", whole + "TY  - BOOK\nAB  - half a", whole, Warned::torn, 0},
      {"torn first record", "TY  - BOOK\nAB  - half a", "", Warned::torn, 0},
      {"torn inside the first line", whole + "TY  - BO", whole, Warned::torn, 0},
      {"torn inside a tag", whole + "TY  - BOOK\nAU  - a\nA4  - b\nA", whole, Warned::torn, 0},
      {"torn after a line feed", whole + "TY  - BOOK\nAU  - a\n", whole, Warned::torn, 0},
      {"torn inside the end line", whole + "TY  - BOOK\nTI  - t\nER  ", whole, Warned::torn, 0},
      {"torn with every tag in order, the repeatable ones twice",
       whole + "TY  - BOOK\nAU  - a\nAU  - b\nA4  - c\nA4  - d\nAB  - e\nmore\n\nlines\nDA  - 2008-1\n"
               "PY  - 2008\nKW  - x\nKW  - y\nPB  - p\nSN  - 1\nT2  - s\nTI  - t\nSP  - 3\nOP  - o\n"
               "LA  - zh\nUR  - https://book.example/\nDP  - Quorvel\n",
       whole, Warned::torn, 0},
      {"torn right after a record without the closing empty line",
       "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nAU  - x", "TY  - BOOK\nTI  - a\nER  - \n\n", Warned::torn, 0},
      // A record with its end line is whole, whatever follows it on that line.
      {"end line without the closing empty line", whole + "TY  - BOOK\nTI  - t\nER  - \n",
       whole + "TY  - BOOK\nTI  - t\nER  - \n\n", Warned::nothing, 0},
      {"one record ending in its end line", "TY  - BOOK\nTI  - t\nER  - ", "TY  - BOOK\nTI  - t\nER  - \n\n",
       Warned::nothing, 0},
      {"end line without its blank", whole + "TY  - BOOK\nTI  - t\nER  -", whole + "TY  - BOOK\nTI  - t\nER  -\n\n",
       Warned::nothing, 0},
      {"records without empty lines between", "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nTI  - b\nER  - \n",
       "TY  - BOOK\nTI  - a\nER  - \nTY  - BOOK\nTI  - b\nER  - \n\n", Warned::nothing, 0},
      {"more empty lines after the last record", whole + "\n\n", whole + "\n\n", Warned::nothing, 0},
      {"blanks after the last record", whole + "  ", whole + "  \n", Warned::nothing, 0},
      {"another program's line ends", "TY  - BOOK\r\nTI  - a\r\nER  - \r\n", "TY  - BOOK\r\nTI  - a\r\nER  - \r\n\n",
       Warned::nothing, 0},
      // Anything else is someone's own: it stays, and the record starts on a line of its own.
      {"an entry typed by hand", whole + "TY  - BOOK\nTI  - My own entry\nAU  - Me",
       whole + "TY  - BOOK\nTI  - My own entry\nAU  - Me\n", Warned::unfinished, 5},
      {"user's note", whole + "my notes\n", whole + "my notes\n", Warned::unfinished, 5},
      {"user's note without a line feed", whole + "my notes", whole + "my notes\n", Warned::unfinished, 5},
      {"user's note after empty lines", whole + "\n\nmy notes\nmore\n", whole + "\n\nmy notes\nmore\n",
       Warned::unfinished, 7},
      {"user's note naming a record", whole + "see TY  - BOOK\n", whole + "see TY  - BOOK\n", Warned::unfinished, 5},
      {"another type of record", whole + "TY  - JOUR\nTI  - j", whole + "TY  - JOUR\nTI  - j\n", Warned::unfinished, 5},
      {"a tag the writer never writes", whole + "TY  - BOOK\nAU  - a\nN1  - n\n", whole + "TY  - BOOK\nAU  - a\nN1  - n\n",
       Warned::unfinished, 5},
      {"an indented tag line", whole + "TY  - BOOK\nAU  - a\n  AB  - b", whole + "TY  - BOOK\nAU  - a\n  AB  - b\n",
       Warned::unfinished, 5},
      {"a tag the writer writes once, twice", whole + "TY  - BOOK\nTI  - a\nTI  - b\n",
       whole + "TY  - BOOK\nTI  - a\nTI  - b\n", Warned::unfinished, 5},
      {"a value line right after the type", whole + "TY  - BOOK\nmine\n", whole + "TY  - BOOK\nmine\n",
       Warned::unfinished, 5},
      {"a tag line cut where no tag of the writer's can follow", whole + "TY  - BOOK\nTI  - a\nAU  -",
       whole + "TY  - BOOK\nTI  - a\nAU  -\n", Warned::unfinished, 5},
      {"another program's unfinished record", "TY  - BOOK\r\nTI  - a\r\n", "TY  - BOOK\r\nTI  - a\r\n",
       Warned::unfinished, 1},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    write_file(dir.path() / "三体.ris", c.before);
    const RisWritten written = ris_write(full_record(), dir.dir_prefix());
    EXPECT_EQ(read_file(written.path), c.after + format_ris_record(full_record())) << c.name;
    std::vector<std::string> expected;
    if (c.warned == Warned::torn) expected.emplace_back(torn_record_warning);
    if (c.warned == Warned::unfinished) expected.push_back(unfinished_text_warning(written.path.string(), c.line));
    // Compares the whole list, so an extra warning fails too. No duplicate warning gets in the
    // way: the record has an ISBN, so holds_same_book looks for its SN line, and the only SN line
    // in the table is "SN  - 1". A case added with the ISBN of full_record would break this.
    EXPECT_EQ(written.warnings, expected) << c.name;
  }
}

// The writer reads a file in pieces (of 64 KiB; a mebibyte into the file, or from its end, is a
// border between two whatever their size up to that); what it looks for may straddle two.
TEST(RisWrite, FindsTornTailsAndDuplicatesAcrossItsReadingPieces) {
  // 16 pieces of 64 KiB, so this distance falls on a border both when FileView counts pieces from
  // the start (find) and when it counts them from the end (rfind).
  constexpr std::size_t mebibyte = std::size_t{1} << 20;
  const book_info_dict record = full_record();
  const std::string one = format_ris_record(record);
  const std::size_t sn_line = one.find("\nSN  - ");
  // How many bytes of the searched text lie before the border. The end of a record, "\nER  -
  // \n\n", is 9 bytes long, so 1, 3, 7 and 8 split it and 0 and 9 put it wholly on one side. The
  // ISBN line with both its line feeds is 21 bytes; 0 starts it on the border and the other shifts
  // split it.
  for (const std::size_t shift : {0u, 1u, 3u, 7u, 8u, 9u}) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / "三体.ris";
    // The earlier record's ISBN line starts `shift` bytes before the first piece ends.
    const std::size_t before_line = mebibyte - shift - sn_line;
    // The filler and its line feed take before_line bytes, so the earlier record starts at that
    // offset and the line feed in front of its SN line stands at before_line + sn_line, which is
    // one mebibyte less the shift. The line feed ending the filler puts the record at the start of
    // a line.
    write_file(file, std::string(before_line - 1, 'x') + "\n" + one);
    RisWritten written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(written.warnings.size(), 1u) << "duplicate, shift " << shift;

    // The last record's end straddles the first piece read from the file's end.
    const std::string torn = "TY  - BOOK\nAB  - " + std::string(mebibyte - shift - 17, 'a');
    // The torn text is one mebibyte less the shift long: 17 bytes for "TY  - BOOK\nAB  - " and the
    // rest letters. Counted back from the file's end, the border therefore falls `shift` bytes
    // before the end of the whole record. Were that end missed, the search would not find where
    // the torn text starts, and the content would not come out as two whole records.
    write_file(file, one + torn);
    written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(read_file(file), one + one) << "torn tail, shift " << shift;
  }
}

TEST(RisWrite, RecordAlreadyInTheFileIsAppendedAgainWithAWarning) {
  book_info_dict with_isbn = full_record();
  book_info_dict other_isbn = full_record();
  other_isbn.isbn = "97875366929301";
  book_info_dict no_isbn = full_record();
  // Without an ISBN, holds_same_book falls back to the title, so the copies made from this one
  // test that second way.
  no_isbn.isbn.clear();
  book_info_dict other_title = no_isbn;
  other_title.title = "三体 II";
  book_info_dict same_isbn_other_title = with_isbn;
  // Should still be found, as the title is not looked at when the record has an ISBN.
  same_isbn_other_title.title = "三体 II";
  book_info_dict longer_title = no_isbn;
  // The record written later is titled just "三体", the beginning of this title. What tells them
  // apart is the line feed at the end of the text searched for: "TI  - 三体" followed by a line feed
  // does not match a line that goes on after 三体.
  longer_title.title = "三体\n续";
  book_info_dict multiline_title = no_isbn;
  multiline_title.title = "三体\nTI  - x";
  static const struct {
    std::string name;
    book_info_dict earlier;
    book_info_dict record;
    bool warned;
  } cases[] = {
      {"same ISBN", with_isbn, with_isbn, true},
      {"same ISBN, other title", with_isbn, same_isbn_other_title, true},
      {"an ISBN that merely begins the same", with_isbn, other_isbn, false},
      {"no ISBN, same title", no_isbn, no_isbn, true},
      {"no ISBN, other title", no_isbn, other_title, false},
      {"no ISBN, same title over two lines", multiline_title, multiline_title, true},
      {"no ISBN, a title that merely begins the same", longer_title, no_isbn, false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    // One series puts both records into "set.ris". Named by title, "三体" and "三体 II" would go to
    // two files and the second capture would not see the first.
    const std::optional<std::string> series = "set";
    const RisWritten first = ris_write(c.earlier, dir.dir_prefix(), series);
    EXPECT_TRUE(first.warnings.empty()) << c.name;
    const RisWritten second = ris_write(c.record, dir.dir_prefix(), series);
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{"already in " + (dir.path() / "set.ris").string() + "; appended again"}
                 : std::vector<std::string>{};
    EXPECT_EQ(second.warnings, expected) << c.name;
    // Warned or not, the second record is appended; the warning does not stand in for the write.
    EXPECT_EQ(read_file(second.path), format_ris_record(c.earlier) + format_ris_record(c.record)) << c.name;
  }
}

TEST(RisWrite, WaitsForAnotherWriterAndGivesUpAfterTenSeconds) {
  ScopedTempDir dir;
  const std::filesystem::path file = dir.path() / "三体.ris";
  OtherWriter other(file);
  std::chrono::milliseconds slept{0};
  // Adds up the steps instead of sleeping. lock_file counts the time it asked for, not the time
  // that passed, so 200 steps of 50 ms use up the ten seconds at once.
  const LockWait wait{std::chrono::seconds(10), [&](std::chrono::milliseconds step, std::stop_token) { slept += step; },
                      {}};
  try {
    ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait);
    FAIL() << "wrote past another writer's lock";
  } catch (const RisWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("locked for 10 seconds; nothing was written"), std::string::npos)
        << e.what();
  }
  // Exactly the limit, not a step more, because the last step is cut to what is left of it.
  EXPECT_EQ(slept, std::chrono::seconds(10));
  EXPECT_EQ(read_file(file), "");

  int steps = 0;
  const LockWait released{std::chrono::seconds(10),
                          [&](std::chrono::milliseconds, std::stop_token) {
                            // The lock is tried before each sleep, so three tries fail, the third
                            // sleep lets the lock go and the fourth try takes it: three steps in
                            // all.
                            if (++steps == 3) other.finish();
                          },
                          {}};
  ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, released);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(read_file(file), format_ris_record(full_record()));
}

// Esc or Quit in the window requests the stop; the wait for another writer must not outlast it.
TEST(RisWrite, StopEndsTheWaitForAnotherWriterAtOnceWithNothingWritten) {
  // The stop can end the wait in two places. If the sleep simply returns, lock_file sees the
  // request itself after its next try for the lock; if the sleep throws FetchCancelled, the
  // exception passes straight through. Both come after the third step.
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
    // The file already holds this very book, so an append would show as a second record, and the
    // comparison at the end of the loop also proves that the old one was not touched.
    write_file(file, format_ris_record(full_record()));
    OtherWriter other(file);
    std::stop_source stop;
    if (c.stop_before) stop.request_stop();
    int steps = 0;
    LockWait wait{std::chrono::seconds(10),
                  [&](std::chrono::milliseconds step, std::stop_token token) {
                    if (++steps == 3) stop.request_stop();
                    // Only a stopped sleep may run for real: it returns at once.
                    if (c.real_sleep && token.stop_requested()) interruptible_sleep(step, token);
                  },
                  stop.get_token()};
    // Replaces the counting function, so `steps` stays 0 in this case. The lock is held when
    // ris_write first tries it, and the stop requested beforehand is noticed before any sleep.
    if (c.stop_before) wait.sleep = interruptible_sleep;
    EXPECT_THROW(ris_write(full_record(), dir.dir_prefix(), std::nullopt, std::nullopt, wait), FetchCancelled)
        << c.name;
    EXPECT_EQ(steps, c.stop_before ? 0 : 3) << c.name;
    EXPECT_EQ(read_file(file), format_ris_record(full_record())) << c.name;
  }
}

// Checks that the content is `record` repeated, with no bytes in between or left over. `record`
// must not be empty, as its size is the divisor; a formatted record has at least its first and
// closing lines. Empty content passes, which is why the callers also ask for a minimum size.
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
void append_until_full(const std::filesystem::path& folder, const book_info_dict& record) {
  std::vector<pid_t> writers;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      // Far more than fits: four writers with 400 tries each would make 1600 records of over 3000
      // bytes, about 5 MB, against limits of 200 to 256 KB. A writer goes on after a failure, up
      // to 200 of them, so that cut-backs and appends by different processes keep meeting at the
      // full mark.
      for (int n = 0; n < 400 && failures < 200; ++n) {
        try {
          // A common series name sends all the writers to the same file, whatever the record's
          // title.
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
    // Failed writes are expected and leave the status at 0; what this catches is a writer that
    // crashed or was killed. Waiting for all of them also means that the caller reads a file
    // nobody is still writing to.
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
  book_info_dict record = full_record();
  // Makes a record a little over 3000 bytes, so that the 256 KiB are full after about 80 of them
  // and the writers spend most of their tries on a full disk.
  record.abstract = std::string(3000, 'a');
  append_until_full(disk, record);
  const std::string content = read_file(disk / "shared.ris");
  ::umount(disk.c_str());
  // Guards the two checks below, which an empty or missing content would pass as well. 100,000
  // bytes are some 30 records.
  EXPECT_GT(content.size(), 100'000u);
  // Setting a file to a length beyond its end fills the gap with NUL bytes, so one of them would
  // mean that a writer cut back to a length that was no longer the file's.
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_TRUE(whole_records_only(content, format_ris_record(record)));
}

// Without a file system to fill, a file-size limit does the same to every writer.
TEST(RisWrite, WritersSharingAFileThatCannotGrowLeaveWholeRecordsOnly) {
  ScopedTempDir dir;
  book_info_dict record = full_record();
  record.abstract = std::string(3000, 'a');
  // Here the limit is set in the test's own process, because the writers forked from it inherit
  // both the limit and the ignored signal. Both are saved first and put back right after the
  // writers have finished.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  // Only the soft limit is lowered. A process may raise it again up to the hard limit without
  // special rights, whereas a lowered hard limit could not be undone by an ordinary user.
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
  // The second choice where mounting is refused. Permission bits do not bind the superuser, so the
  // next line asks whether the folder can still be written and skips the test if so. A read-only
  // mount and missing permission give different errors, but throw_open_failure answers both with
  // the same message.
  if (!mounted) ::chmod(folder.c_str(), 0555);
  if (!mounted && ::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "every folder is writable here";
  static const struct {
    std::string name;
    std::filesystem::path folder;
    std::string says;
  } cases[] = {
      {"cannot be written", folder, "the folder " + folder.string() + " cannot be written"},
      {"missing", dir.path() / "missing", "the folder " + (dir.path() / "missing").string() + " does not exist"},
  };
  for (const auto& c : cases) {
    try {
      ris_write(full_record(), (c.folder / "").string());
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RisWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.name << ": " << e.what();
      // Both messages must also say what to do: "choose another folder" where it cannot be
      // written, "create it or choose another folder" where it is missing.
      EXPECT_NE(std::string(e.what()).find("another folder"), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // Unmounted first, so that the chmod below reaches the real folder and not the read-only file
  // system on top of it. With its write permission back, the folder can be cleaned up.
  if (mounted) ::umount(folder.c_str());
  ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace quorvel
