/*
 * Checks the file names made from titles and series, and what ris_write leaves on disk when the
 * file already holds something. The name tests only compare strings; the others use a temporary
 * folder, run ris_write there, often on a file with earlier content, and look at the resulting
 * files, their bytes or the warnings. The expected records come from format_ris_record, so that
 * the file tests check the appending and not the record's layout.
 */
#include "ris/ris_write.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "ris/full_book_record.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::full_record;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

// The one file in `folder` that keeps a torn record cut away from a record file there.
std::filesystem::path only_kept_file(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".ris.cut-") != std::string::npos) {
      kept.push_back(entry.path());
    }
  }
  // A non-fatal check, since googletest's fatal ones need a function that returns void. With no
  // file found an empty path is returned, because front() of an empty vector is undefined.
  EXPECT_EQ(kept.size(), 1u);
  return kept.empty() ? std::filesystem::path() : kept.front();
}

TEST(RisWrite, TitleLineFeedsLeaveTheRecordAndTheFileName) {
  BookRecord record;
  record.title = "上\n下";
  EXPECT_NE(format_ris_record(record).find("\nTI  - 上下\nER  - "), std::string::npos);
  EXPECT_EQ(ris_path(record, "", std::nullopt), "上下.ris");
}

// Refused characters are dropped, not replaced, so "../x" becomes "..x.ris" and names no parent
// folder, and an empty title leaves the bare extension. The last case holds neighbours of hidden
// characters, such as U+202F right after U+202E, which must stay.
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
      // Directional and zero-width characters would show the name as another.
      {"Invoice\u202Efdp.exe", "Invoicefdp.exe.ris"},
      {"\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C书", "书.ris"},
      {"三\u200B\u200C\u200D\u2060\uFEFF体", "三体.ris"},
      {"\u061B\u2027\u202F", "\u061B\u2027\u202F.ris"},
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
  // The extension takes 4 of the 255 bytes, which leaves 251: 83 characters fill 249, and an 84th
  // would need 252.
  EXPECT_EQ(name.size(), 83 * 3 + 4u);
  EXPECT_EQ(name.substr(name.size() - 4), ".ris");
  EXPECT_EQ(name.substr(0, 3), "书");

  const std::string ascii(300, 'x');
  EXPECT_EQ(ris_file_name(ascii).size(), 255u);
}

// A title loses its slash but a series keeps it, so "my/set" leads into a folder below the prefix.
// No separator is put in after "out", and line feeds go from the prefix as well as the series.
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
  // The text ends in a line feed, so the first record can follow it without one being added.
  write_file(dir.path() / u8"三体.ris", "existing\n");

  const RisWritten first = ris_write(record, dir.dir_prefix());
  const RisWritten second = ris_write(record, dir.dir_prefix());

  EXPECT_EQ(first.title, "三体");
  EXPECT_EQ(first.path, dir.path() / u8"三体.ris");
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
    // Joining an empty last part gives the path its closing separator, which ris_path does not
    // add.
    const RisWritten written = ris_write(record, (dir.path() / "out" / "").string());
    EXPECT_EQ(written.path.parent_path(), dir.path() / "out") << title;
    EXPECT_TRUE(std::filesystem::exists(written.path)) << title;
  }
  // A name that climbed out of "out" would create its file beside it, so the temporary folder must
  // hold "out" alone.
  std::size_t outside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (entry.path().filename() != "out") ++outside;
  }
  EXPECT_EQ(outside, 0u);
}

// A tail that could be the start of a record in the writer's own form, with its tags in order, is
// cut. A tail that breaks that form is kept and warned about. An "ER  -" line makes a record
// whole, even without its last blank or the closing empty line.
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
    write_file(dir.path() / u8"三体.ris", c.before);
    const RisWritten written = ris_write(full_record(), dir.dir_prefix());
    // The comparison includes the line feeds put in: a file ending in "ER  - " gets two, one to
    // end that line and one for the empty line after it.
    EXPECT_EQ(read_file(written.path), c.after + format_ris_record(full_record())) << c.name;
    // What it appended is all that came after what stayed: taking it back leaves the file as it
    // was.
    EXPECT_TRUE(written.appended.ends_with(format_ris_record(full_record()))) << c.name;
    // A cut takes bytes away, so the earlier content and the appended bytes add up to the file
    // only where nothing was cut.
    if (c.warned != Warned::torn) {
      EXPECT_EQ(c.before + written.appended, read_file(written.path)) << c.name;
    }
    std::vector<std::string> expected;
    if (c.warned == Warned::torn) {
      const std::filesystem::path kept = only_kept_file(dir.path());
      // The cut starts where the two contents first differ. For the record without a closing empty
      // line, `after` has an added line feed where `before` has the T of the torn "TY", so the
      // torn text is taken from its first byte.
      const auto cut_from =
          std::mismatch(c.before.begin(), c.before.end(), c.after.begin(), c.after.end()).first;
      EXPECT_EQ(read_file(kept), std::string(cut_from, c.before.end())) << c.name;
      expected.push_back(torn_record_warning(platform::utf8_of(kept)));
    }
    if (c.warned == Warned::unfinished)
      expected.push_back(unfinished_text_warning(platform::utf8_of(written.path), c.line));
    // The list is compared as a whole, so a warning too many fails too. None of the earlier
    // contents holds the new record's ISBN, which would add one.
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
  // The text "\nSN  - " is seven bytes long: shift 0 puts it wholly after the border, 1 and 3
  // split it, 7 puts the border between tag and number, and 8 and 9 split the number.
  for (const std::size_t shift : {0u, 1u, 3u, 7u, 8u, 9u}) {
    ScopedTempDir dir;
    const std::filesystem::path file = dir.path() / u8"三体.ris";
    // The earlier record's ISBN line starts `shift` bytes before the first piece ends.
    const std::size_t before_line = mebibyte - shift - sn_line;
    write_file(file, std::string(before_line - 1, 'x') + "\n" + one);
    RisWritten written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(written.warnings.size(), 1u) << "duplicate, shift " << shift;

    // The last record's end straddles the first piece read from the file's end.
    const std::string torn = "TY  - BOOK\nAB  - " + std::string(mebibyte - shift - 17, 'a');
    // The 17 bytes taken off above are "TY  - BOOK\n" with 11 and "AB  - " with 6, so the torn
    // text is one mebibyte less `shift` long. The border counted from the file's end falls `shift`
    // bytes before it, in the whole record: at 8 right before "ER".
    write_file(file, one + torn);
    written = ris_write(record, dir.dir_prefix());
    EXPECT_EQ(read_file(file), one + one) << "torn tail, shift " << shift;
  }
}

TEST(RisWrite, RecordAlreadyInTheFileIsAppendedAgainWithAWarning) {
  BookRecord with_isbn = full_record();
  BookRecord other_isbn = full_record();
  // Begins with the whole of the first ISBN, so a search that did not look to the line's end would
  // take it for the same book.
  other_isbn.isbn = "97875366929301";
  BookRecord no_isbn = full_record();
  no_isbn.isbn.clear();
  BookRecord other_title = no_isbn;
  other_title.title = "三体 II";
  BookRecord same_isbn_other_title = with_isbn;
  same_isbn_other_title.title = "三体 II";
  BookRecord longer_title = no_isbn;
  // On one line this reads 三体续, which begins with the other record's title.
  longer_title.title = "三体\n续";
  BookRecord multiline_title = no_isbn;
  // The second line would be a title line of its own if the value were not folded onto one.
  multiline_title.title = "三体\nTI  - x";
  BookRecord no_isbn_no_subtitle = no_isbn;
  no_isbn_no_subtitle.subtitle.clear();
  BookRecord no_isbn_no_title = no_isbn_no_subtitle;
  // With neither an ISBN nor a title there is no key to search by, so the same record twice gives
  // no warning.
  no_isbn_no_title.title.clear();
  struct Fields {
    RecordFields fields;
    std::string address;
  };
  // The whole record's title line holds the subtitle too, the core record's the title alone.
  // Without an ISBN the two match only if both ways of writing the title are searched for.
  const Fields more{RecordFields::whole, "https://book.example/subject/1/"};
  const Fields usual{RecordFields::core, ""};
  static const struct {
    std::string name;
    BookRecord earlier;
    Fields earlier_more;
    BookRecord record;
    Fields record_more;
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
    // One series name sends both records to the same file; named after their titles, records with
    // different titles would never meet.
    const std::optional<std::string> series = "set";
    const RisWritten first = ris_write(c.earlier, dir.dir_prefix(), series, c.earlier_more.fields,
                                       c.earlier_more.address);
    EXPECT_TRUE(first.warnings.empty()) << c.name;
    const RisWritten second =
        ris_write(c.record, dir.dir_prefix(), series, c.record_more.fields, c.record_more.address);
    const std::vector<std::string> expected =
        c.warned ? std::vector<std::string>{"already in " + (dir.path() / "set.ris").string() +
                                            "; appended again"}
                 : std::vector<std::string>{};
    EXPECT_EQ(second.warnings, expected) << c.name;
    // Warned or not, both records must be there, complete and in order.
    EXPECT_EQ(read_file(second.path),
              format_ris_record(c.earlier, c.earlier_more.fields, c.earlier_more.address) +
                  format_ris_record(c.record, c.record_more.fields, c.record_more.address))
        << c.name;
  }
}

}  // namespace
}  // namespace quorvel
