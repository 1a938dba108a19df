#include "record_file/record_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"
#include "tests/support/under_wine.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::NotAFile;
using testing::OtherWriter;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

// A small form of its own, so that what the record file does is seen apart from RIS:
//   NOTE
//   key VALUE
//   END
// and an empty line. Its keys are its "key" lines.
class NoteFormat final : public RecordFormat {
 public:
  std::string_view extension() const override { return ".note"; }

  std::size_t last_record_end(const FileText& file) const override {
    std::size_t end_line = file.rfind("\nEND");
    if (end_line != std::string::npos) {
      ++end_line;
    } else if (file.read(0, 3) == "END") {
      end_line = 0;
    } else {
      return std::string::npos;
    }
    const std::size_t line_end = file.find("\n", end_line);
    return line_end == std::string::npos ? file.size() : line_end;
  }

  // "NOTE" cut anywhere, or "NOTE" and "key" lines, the last one perhaps cut.
  bool begins_own_record(const FileText& file, std::size_t from) const override {
    const std::string tail = file.read(from, file.size() - from);
    constexpr std::string_view start = "NOTE\n";
    if (start.starts_with(tail)) return true;
    if (!tail.starts_with(start)) return false;
    for (std::size_t line = start.size(); line < tail.size();) {
      const std::size_t end = std::min(tail.find('\n', line), tail.size());
      const std::string_view text = std::string_view(tail).substr(line, end - line);
      if (!text.starts_with("key ") && !std::string_view("key ").starts_with(text)) return false;
      line = end + 1;
    }
    return true;
  }

  bool holds_key(const FileText& file, const RecordKey& key) const override {
    return file.holds_line(key.field + " " + key.value);
  }
};

const NoteFormat note_format;

// A form whose file is one whole: "[" then one "key VALUE" line a record, then "]". Its records
// go in by a rewrite; a record whose key the file holds gets " again" added to its value, as a
// form makes a name unique in its file.
class ListFormat final : public RecordFormat {
 public:
  std::string_view extension() const override { return ".list"; }
  std::size_t last_record_end(const FileText& file) const override { return file.size(); }
  bool begins_own_record(const FileText&, std::size_t) const override { return false; }
  bool holds_key(const FileText& file, const RecordKey& key) const override {
    return file.holds_line(key.field + " " + key.value);
  }
  void fit_to_file(const FileText& file, FormattedRecord& record) const override {
    while (file.holds_line(record.text.substr(0, record.text.size() - 1))) {
      record.text.insert(record.text.size() - 1, " again");
    }
  }
  bool rewrites_whole_file() const override { return true; }
  RewrittenFile with_record(const FileText& file, const FormattedRecord& record) const override {
    std::string text = file.read(0, file.size());
    if (text.empty()) text = "[\n]\n";
    if (!text.starts_with("[\n") || !text.ends_with("]\n")) {
      throw RecordFileError("not a list; nothing was written");
    }
    text.insert(text.size() - 2, record.text);
    return {text, record.text};
  }
  std::optional<std::string> without_record(const FileText& file,
                                            std::string_view record) const override {
    std::string text = file.read(0, file.size());
    const std::string last = std::string(record) + "]\n";
    if (!text.ends_with(last)) return std::nullopt;
    text.erase(text.size() - last.size());
    if (text == "[\n") return std::string();
    return text + "]\n";
  }
};

const ListFormat list_format;

FormattedRecord item(const std::string& value) { return {"key " + value + "\n", {{"key", value}}}; }

// The files in `folder`, by name.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

FormattedRecord note(const std::string& value) {
  return {"NOTE\nkey " + value + "\nEND\n\n", {{"key", value}}};
}

TEST(RecordFile, AppendsAfterWhatTheFileHolds) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  write_file(file, "existing\n");
  const AppendedRecord first = append_record(file, note_format, note("a"));
  const AppendedRecord second = append_record(file, note_format, note("b"));
  EXPECT_EQ(read_file(file), "existing\n" + note("a").text + note("b").text);
  EXPECT_EQ(first.bytes, note("a").text);
  EXPECT_EQ(first.unfinished_line, 1u);
  EXPECT_EQ(second.bytes, note("b").text);
  EXPECT_EQ(second.unfinished_line, 0u);
}

TEST(RecordFile, UnopenablePathFailsAndWritesNothing) {
  const ScopedTempDir dir;
  write_file(dir.path() / "plain", "");
  for (const fs::path& file :
       {dir.path() / "missing" / "a.note", dir.path() / "plain" / "a.note"}) {
    EXPECT_THROW(append_record(file, note_format, note("a")), RecordFileError) << file;
  }
  EXPECT_EQ(read_file(dir.path() / "plain"), "");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

#ifndef _WIN32
// A full disk is made with POSIX means: a file size limit, a small file system mounted.
// Appends in a child process whose files cannot grow past `limit` bytes; true when it failed
// with RecordFileError. A limit makes the kernel accept part of the record and then refuse the
// rest, as a full disk does.
bool write_fails_with_file_size_limit(const fs::path& file, rlim_t limit) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight {};
    getrlimit(RLIMIT_FSIZE, &tight);
    tight.rlim_cur = limit;
    if (setrlimit(RLIMIT_FSIZE, &tight) != 0) ::_exit(2);
    try {
      append_record(file, note_format, note(std::string(200, 'v')));
    } catch (const RecordFileError&) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}

TEST(RecordFile, FailedWriteLeavesFileAtItsOldLengthAndRemovesAFileItCreated) {
  const std::string old_content = note("earlier").text;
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
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "notes.note";
    if (c.existing) write_file(file, old_content);
    EXPECT_TRUE(write_fails_with_file_size_limit(file, c.limit)) << c.name;
    if (c.existing) {
      EXPECT_EQ(read_file(file), old_content) << c.name;
    } else {
      EXPECT_FALSE(fs::exists(file)) << c.name << ": the failed write left a file behind";
    }
  }
}

TEST(RecordFile, FileCreatedOnAFullDiskIsRemoved) {
  const ScopedTempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  // Fills the disk: the write stops short when it is full.
  std::ofstream(disk / "filler", std::ios::binary) << std::string(128 << 10, 'x');
  bool threw = false;
  try {
    (void)append_record(disk / "notes.note", note_format, note(std::string(200, 'v')));
  } catch (const RecordFileError& e) {
    threw = true;
    EXPECT_NE(std::string(e.what()).find("cannot write"), std::string::npos) << e.what();
  }
  const bool left_behind = fs::exists(disk / "notes.note");
  ::umount(disk.c_str());
  EXPECT_TRUE(threw);
  EXPECT_FALSE(left_behind);
}

#endif  // !_WIN32

// A writer that removes the file it created after a failed write may do so while this one
// waits for its lock; what this one wrote would then go into a file no folder holds.
TEST(RecordFile, FileRemovedDuringTheWaitForItsLockIsOpenedAgain) {
  if (testing::under_wine()) {
    GTEST_SKIP() << "Wine still opens a removed file by its name while a handle holds it open";
  }
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  OtherWriter other(file);
  int steps = 0;
  const Waiter wait{.sleep =
                        [&](std::chrono::milliseconds, std::stop_token) {
                          if (++steps == 2) {
                            fs::remove(file);
                            other.finish();
                          }
                        },
                    .stop = {}};
  (void)append_record(file, note_format, note("a"), wait);
  EXPECT_EQ(read_file(file), note("a").text);
}

TEST(RecordFile, WhatIsNoRegularFileIsRefusedWithNothingWritten) {
  for (const auto& c : testing::not_a_file_cases()) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "notes.note";
    const NotAFile not_a_file(file, c.kind);
    try {
      (void)append_record(file, note_format, note(std::string(c.big ? 100 << 10 : 8, 'a')));
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RecordFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                file.string() + " is not a regular file; nothing was written")
          << c.name;
    }
    EXPECT_FALSE(not_a_file.pipe_received_anything()) << c.name;
  }
}

#ifndef _WIN32
// Symbolic links need a privilege on Windows that a user seldom has.
TEST(RecordFile, LinksAreFollowedToTheFileTheyName) {
  static const struct {
    std::string name;
    bool target_exists;
  } cases[] = {
      {"link to a file", true},
      {"link to a file not yet made", false},
  };
  for (const auto& c : cases) {
    const ScopedTempDir dir;
    const fs::path target = dir.path() / "target.note";
    if (c.target_exists) write_file(target, "");
    fs::create_symlink(target, dir.path() / "notes.note");
    (void)append_record(dir.path() / "notes.note", note_format, note("a"));
    EXPECT_EQ(read_file(target), note("a").text) << c.name;
  }
}

#endif  // !_WIN32

// The form tells its own torn record from anything else; the record file cuts the one away and
// leaves the other, and starts the record on a line of its own after an empty one.
TEST(RecordFile, TornRecordOfTheFormIsCutAwayAndAnythingElseStays) {
  const std::string whole = note("earlier").text;  // four lines
  static const struct {
    std::string name;
    std::string before;  // the file's content before the write
    std::string after;   // what it holds before the new record: what stays, and line feeds added
    bool torn;
    std::size_t line;  // where the unfinished text begins; 0: none
  } cases[] = {
      {"torn after a whole record", whole + "NOTE\nkey hal", whole, true, 0},
      {"torn first record", "NOTE\nkey half", "", true, 0},
      {"torn inside the first line", whole + "NO", whole, true, 0},
      {"torn right after a record without the closing empty line", "NOTE\nEND\nNOTE\n",
       "NOTE\nEND\n\n", true, 0},
      {"end line without the closing empty line", "NOTE\nEND\n", "NOTE\nEND\n\n", false, 0},
      {"end line without its line feed", "NOTE\nEND", "NOTE\nEND\n\n", false, 0},
      {"more empty lines after the last record", whole + "\n\n", whole + "\n\n", false, 0},
      {"blanks after the last record", whole + "  ", whole + "  \n", false, 0},
      {"user's note", whole + "my notes\n", whole + "my notes\n", false, 5},
      {"user's note without a line feed", whole + "my notes", whole + "my notes\n", false, 5},
      {"user's note after empty lines", whole + "\n\nmy notes\n", whole + "\n\nmy notes\n", false,
       7},
      {"a line the form never writes", whole + "NOTE\nother\n", whole + "NOTE\nother\n", false, 5},
  };
  for (const auto& c : cases) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "notes.note";
    write_file(file, c.before);
    const AppendedRecord appended = append_record(file, note_format, note("new"));
    EXPECT_EQ(read_file(file), c.after + note("new").text) << c.name;
    // What it appended is all that came after what stayed: taking it back leaves the file as it
    // was.
    EXPECT_TRUE(appended.bytes.ends_with(note("new").text)) << c.name;
    if (!c.torn) {
      EXPECT_EQ(c.before + appended.bytes, read_file(file)) << c.name;
    }
    EXPECT_EQ(appended.torn_record_removed, c.torn) << c.name;
    EXPECT_EQ(appended.unfinished_line, c.line) << c.name;
    EXPECT_FALSE(appended.already_in_file) << c.name;
    // The program cannot tell a torn record from one whose end a reader deleted: what it cut
    // is kept beside the file.
    if (c.torn) {
      const auto kept_from =
          std::mismatch(c.before.begin(), c.before.end(), c.after.begin(), c.after.end()).first;
      EXPECT_EQ(appended.torn_record_kept.parent_path(), dir.path()) << c.name;
      EXPECT_TRUE(appended.torn_record_kept.filename().string().starts_with("notes.note.cut-"))
          << c.name;
      EXPECT_EQ(read_file(appended.torn_record_kept), std::string(kept_from, c.before.end()))
          << c.name;
    } else {
      EXPECT_TRUE(appended.torn_record_kept.empty()) << c.name;
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
          << c.name;
    }
  }
}

TEST(RecordFile, KeptTornRecordIsNamedForTheFileAndTheTime) {
  using namespace std::chrono;
  static const struct {
    sys_seconds when;
    int attempt;
    std::string name;
  } cases[] = {
      {sys_days{2026y / 1 / 31} + 23h + 59min + 59s, 1, "三体.ris.cut-20260131-235959"},
      {sys_days{2026y / 12 / 1} + 1h + 2min + 3s, 1, "三体.ris.cut-20261201-010203"},
      {sys_days{2026y / 12 / 1} + 1h + 2min + 3s, 2, "三体.ris.cut-20261201-010203-2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(torn_record_kept_name(fs::path("some/folder") / u8"三体.ris", c.when, c.attempt),
              c.name)
        << c.name;
  }
}

// The names the kept text could take now, for the seconds a test may run through.
std::vector<fs::path> kept_names_around_now(const fs::path& file) {
  std::vector<fs::path> names;
  const auto now = std::chrono::system_clock::now();
  for (int second = -2; second <= 30; ++second) {
    names.push_back(file.parent_path() /
                    torn_record_kept_name(file, now + std::chrono::seconds(second)));
  }
  return names;
}

TEST(RecordFile, KeptTornRecordNeverReplacesAnotherFile) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  write_file(file, "NOTE\nkey torn");
  const std::vector<fs::path> taken = kept_names_around_now(file);
  for (const fs::path& name : taken) write_file(name, "mine");
  const AppendedRecord appended = append_record(file, note_format, note("new"));
  EXPECT_TRUE(appended.torn_record_kept.string().ends_with("-2"));
  EXPECT_EQ(read_file(appended.torn_record_kept), "NOTE\nkey torn");
  for (const fs::path& name : taken) EXPECT_EQ(read_file(name), "mine") << name;
}

TEST(RecordFile, TornRecordThatCannotBeKeptIsNotCut) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  const std::string before = note("earlier").text + "NOTE\nkey torn";
  write_file(file, before);
  // A folder where the kept text would go cannot be opened as a file.
  for (const fs::path& name : kept_names_around_now(file)) fs::create_directory(name);
  EXPECT_THROW((void)append_record(file, note_format, note("new")), RecordFileError);
  EXPECT_EQ(read_file(file), before);
}

TEST(RecordFile, RecordWithAKeyTheFileHoldsIsAppendedAgain) {
  static const struct {
    std::string name;
    std::string before;
    FormattedRecord record;
    bool already;
  } cases[] = {
      {"the same key", note("a").text, note("a"), true},
      {"another key", note("a").text, note("b"), false},
      {"a key that merely begins the same", note("ab").text, note("a"), false},
      {"any of its keys", note("b").text, {note("a").text, {{"key", "a"}, {"key", "b"}}}, true},
      {"the key on the file's first line", "key a\n", note("a"), true},
      {"the key on a last line without its line feed", "x\nkey a", note("a"), false},
      {"no keys", note("a").text, {note("a").text, {}}, false},
  };
  for (const auto& c : cases) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "notes.note";
    write_file(file, c.before);
    const AppendedRecord appended = append_record(file, note_format, c.record);
    EXPECT_EQ(appended.already_in_file, c.already) << c.name;
    EXPECT_TRUE(read_file(file).ends_with(c.record.text)) << c.name;
  }
}

TEST(RecordFile, WaitsForAnotherWriterAndGivesUpAfterTenSeconds) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  OtherWriter other(file);
  std::chrono::milliseconds slept{0};
  std::vector<std::string> told;
  const auto tell = [&](const std::string& words) { told.push_back(words); };
  const std::vector<std::string> waiting{"waiting for another program writing " + file.string()};
  const Waiter wait{
      .sleep = [&](std::chrono::milliseconds step, std::stop_token) { slept += step; },
      .stop = {},
      .tell = tell};
  try {
    (void)append_record(file, note_format, note("a"), wait);
    FAIL() << "wrote past another writer's lock";
  } catch (const RecordFileError& e) {
    EXPECT_NE(std::string(e.what()).find("locked for 10 seconds; nothing was written"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(slept, std::chrono::seconds(10));
  EXPECT_EQ(read_file(file), "");
  EXPECT_EQ(told, waiting);

  told.clear();
  int steps = 0;
  const Waiter released{.sleep =
                            [&](std::chrono::milliseconds, std::stop_token) {
                              if (++steps == 3) other.finish();
                            },
                        .stop = {},
                        .tell = tell};
  (void)append_record(file, note_format, note("a"), released);
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(read_file(file), note("a").text);
  EXPECT_EQ(told, waiting);

  // A file no one holds is written at once, without a word.
  told.clear();
  (void)append_record(file, note_format, note("b"), released);
  EXPECT_TRUE(told.empty());
}

// Esc or Quit in the window requests the stop; the wait for another writer must not outlast it.
TEST(RecordFile, StopEndsTheWaitForAnotherWriterAtOnceWithNothingWritten) {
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
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "notes.note";
    write_file(file, note("a").text);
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
                .stop = stop.get_token()};
    if (c.stop_before) wait.sleep = interruptible_sleep;
    EXPECT_THROW((void)append_record(file, note_format, note("b"), wait), Cancelled) << c.name;
    EXPECT_EQ(steps, c.stop_before ? 0 : 3) << c.name;
    EXPECT_EQ(read_file(file), note("a").text) << c.name;
  }
}

#ifndef _WIN32
// Other processes, full disks and read-only folders are made with POSIX means; the lock between
// processes on Windows is platform_tests'.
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
void append_until_full(const fs::path& file, const FormattedRecord& record) {
  std::vector<pid_t> writers;
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      for (int n = 0; n < 400 && failures < 200; ++n) {
        try {
          (void)append_record(file, note_format, record);
        } catch (const RecordFileError&) {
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

TEST(RecordFile, WritersSharingAFullDiskLeaveWholeRecordsOnly) {
  const ScopedTempDir dir;
  const fs::path disk = dir.path() / "disk";
  fs::create_directory(disk);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "this machine does not let the test mount a small file system";
  }
  const FormattedRecord record = note(std::string(3000, 'a'));
  append_until_full(disk / "shared.note", record);
  const std::string content = read_file(disk / "shared.note");
  ::umount(disk.c_str());
  EXPECT_GT(content.size(), 100'000u);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_TRUE(whole_records_only(content, record.text));
}

// Without a file system to fill, a file-size limit does the same to every writer.
TEST(RecordFile, WritersSharingAFileThatCannotGrowLeaveWholeRecordsOnly) {
  const ScopedTempDir dir;
  const FormattedRecord record = note(std::string(3000, 'a'));
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tight = saved;
  tight.rlim_cur = 200'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  append_until_full(dir.path() / "shared.note", record);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  const std::string content = read_file(dir.path() / "shared.note");
  EXPECT_GT(content.size(), 100'000u);
  EXPECT_EQ(content.find('\0'), std::string::npos);
  EXPECT_TRUE(whole_records_only(content, record.text));
}

TEST(RecordFile, FolderThatCannotBeWrittenIsNamedWithWhatToDo) {
  const ScopedTempDir dir;
  const fs::path folder = dir.path() / "closed";
  fs::create_directory(folder);
  // A read-only file system stops every user, the superuser included.
  const bool mounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0;
  if (!mounted) ::chmod(folder.c_str(), 0555);
  if (!mounted && ::access(folder.c_str(), W_OK) == 0)
    GTEST_SKIP() << "every folder is writable here";
  static const struct {
    std::string name;
    fs::path folder;
    std::string says;
  } cases[] = {
      {"cannot be written", folder, "the folder " + folder.string() + " cannot be written"},
      {"missing", dir.path() / "missing",
       "the folder " + (dir.path() / "missing").string() + " does not exist"},
  };
  for (const auto& c : cases) {
    try {
      (void)append_record(c.folder / "notes.note", note_format, note("a"));
      ADD_FAILURE() << c.name << ": wrote";
    } catch (const RecordFileError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find("another folder"), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  if (mounted) ::umount(folder.c_str());
  ::chmod(folder.c_str(), 0755);
}

// The output folder is there; the link's target is not.
TEST(RecordFile, LinkIntoAMissingFolderIsNamedAsSuch) {
  const ScopedTempDir dir;
  const fs::path target = dir.path() / "gone" / "notes.note";
  fs::create_symlink(target, dir.path() / "notes.note");
  try {
    (void)append_record(dir.path() / "notes.note", note_format, note("a"));
    ADD_FAILURE() << "wrote";
  } catch (const RecordFileError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot create " + (dir.path() / "notes.note").string() +
                                         ": it is a link to " + target.string() +
                                         ", whose folder does not exist; create that folder or "
                                         "remove the link");
  }
  EXPECT_FALSE(fs::exists(dir.path() / "gone"));
}
#endif  // !_WIN32

// ---- Taking a record back ------------------------------------------------------------------

constexpr const char* record = "TY  - BOOK\nTI  - Undone\nER  - \n\n";

TEST(RecordUndo, RemovesTheRecordOnlyWhileTheFileEndsWithIt) {
  const std::string earlier = "TY  - BOOK\nTI  - Earlier\nER  - \n\n";
  const struct {
    const char* what;
    std::string content;  // of the file; none when empty
    bool removed;
    std::string after;  // the file's content afterwards; none when it is gone
    std::string says;   // in the reason when not removed
  } cases[] = {
      {"the record after an earlier one", earlier + record, true, earlier, ""},
      {"the record alone: the file goes", record, true, "", ""},
      {"a note after the record", std::string(record) + "note\n", false,
       std::string(record) + "note\n", "no longer ends with the record"},
      {"the record edited", "TY  - BOOK\nTI  - Edited\nER  - \n\n", false,
       "TY  - BOOK\nTI  - Edited\nER  - \n\n", "no longer ends with the record"},
      {"a file shorter than the record", "ER  - \n\n", false, "ER  - \n\n",
       "no longer ends with the record"},
      {"the file gone", "", false, "", "no longer exists"},
  };
  for (const auto& c : cases) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "book.ris";
    if (!c.content.empty()) write_file(file, c.content);
    const std::string reason = remove_appended_record(file, note_format, record);
    EXPECT_EQ(reason.empty(), c.removed) << c.what << ": " << reason;
    EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
    if (c.after.empty()) {
      EXPECT_FALSE(fs::exists(file)) << c.what;
    } else {
      EXPECT_EQ(read_file(file), c.after) << c.what;
    }
  }
}

TEST(RecordUndo, WaitsForNoOneAndSaysWhenAnotherCaptureIsWriting) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "book.ris";
  write_file(file, record);
  testing::OtherWriter other(file);
  const std::string reason = remove_appended_record(file, note_format, record);
  EXPECT_NE(reason.find("another capture is writing"), std::string::npos) << reason;
  other.finish();
  EXPECT_EQ(remove_appended_record(file, note_format, record), "");
}

// What append_record appended is what the undo takes back, and the file is as it was.
TEST(RecordUndo, TakesBackWhatAnAppendAppended) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "notes.note";
  write_file(file, "NOTE\nkey a\nEND");
  const AppendedRecord appended = append_record(file, note_format, note("b"));
  EXPECT_EQ(remove_appended_record(file, note_format, appended.bytes), "");
  EXPECT_EQ(read_file(file), "NOTE\nkey a\nEND");
}

// A whole-file form's record goes in by a new file renamed over the old one, which is never
// written in place; nothing else is left in the folder.
TEST(RecordRewrite, NewTextReplacesTheFileWhole) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "books.list";
  const AppendedRecord first = append_record(file, list_format, item("a"));
  EXPECT_EQ(read_file(file), "[\nkey a\n]\n");
  EXPECT_EQ(first.bytes, "key a\n");
  EXPECT_FALSE(first.already_in_file);
#ifndef _WIN32
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
#endif

  const AppendedRecord again = append_record(file, list_format, item("a"));
  EXPECT_EQ(read_file(file), "[\nkey a\nkey a again\n]\n");
  EXPECT_EQ(again.bytes, "key a again\n");  // as the form fitted it to the file
  EXPECT_TRUE(again.already_in_file);
#ifndef _WIN32
  // A new file, not the old one written over.
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);
#endif
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"books.list"});
}

TEST(RecordRewrite, FileTheFormRefusesStaysAsItIs) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "books.list";
  write_file(file, "[\nkey a\n");  // torn
  EXPECT_THROW(append_record(file, list_format, item("b")), RecordFileError);
  EXPECT_EQ(read_file(file), "[\nkey a\n");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"books.list"});
}

// Each writer replaces the file the others wait to lock: they open it again once they hold that
// lock, and no record is lost to a writer that worked from an old text.
TEST(RecordRewrite, WritersInTurnLoseNoRecord) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "books.list";
  constexpr int writers = 4;
  constexpr int records_each = 6;
  std::vector<std::thread> threads;
  threads.reserve(writers);
  for (int writer = 0; writer < writers; ++writer) {
    threads.emplace_back([&file, writer] {
      for (int count = 0; count < records_each; ++count) {
        (void)append_record(file, list_format,
                            item(std::to_string(writer) + "." + std::to_string(count)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string content = read_file(file);
  for (int writer = 0; writer < writers; ++writer) {
    for (int count = 0; count < records_each; ++count) {
      const std::string line = "key " + std::to_string(writer) + "." + std::to_string(count) + "\n";
      EXPECT_NE(content.find(line), std::string::npos) << line;
    }
  }
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), writers * records_each + 2);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"books.list"});
}

TEST(RecordRewrite, UndoTakesTheLastRecordOutWhileItIsLast) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "books.list";
  (void)append_record(file, list_format, item("a"));
  const AppendedRecord second = append_record(file, list_format, item("b"));
  const AppendedRecord third = append_record(file, list_format, item("c"));
  EXPECT_NE(remove_appended_record(file, list_format, second.bytes).find("no longer ends with"),
            std::string::npos);
  EXPECT_EQ(remove_appended_record(file, list_format, third.bytes), "");
  EXPECT_EQ(read_file(file), "[\nkey a\nkey b\n]\n");
  EXPECT_EQ(remove_appended_record(file, list_format, second.bytes), "");
  EXPECT_EQ(remove_appended_record(file, list_format, "key a\n"), "");
  EXPECT_FALSE(fs::exists(file));  // left with no record
}

}  // namespace
}  // namespace quorvel
