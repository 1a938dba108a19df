/*
 * Pins the exact text the BibTeX writer produces and how appending to a .bib file treats what is
 * already there. The first tests compare whole strings from the formatting functions, so a change
 * in field order, escaping or spacing shows up as a failure. The later ones put a prepared file in
 * a temporary directory, run the real append over it and read the file back, because tearing,
 * duplicates and key clashes depend on the file's bytes.
 */
#include "formats/bibtex_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/output_format.h"
#include "record_file/record_file.h"
#include "ris/full_book_record.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::full_record;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

TEST(BibtexFormat, WritesEveryFieldOfTheBookInBiblatexsModel) {
  EXPECT_EQ(format_bibtex_record(full_record(), "https://book.example/subject/1/"),
            "@book{isbn9787536692930,\n"
            "  author = {{刘慈欣} and Liu, Ken},\n"
            "  translator = {{张三}},\n"
            "  title = {三体},\n"
            "  subtitle = {地球往事},\n"
            "  origtitle = {The Three-Body Problem},\n"
            "  publisher = {重庆出版社},\n"
            "  date = {2008-01},\n"
            "  isbn = {9787536692930},\n"
            "  series = {中国科幻基石丛书},\n"
            "  pagetotal = {302},\n"
            "  keywords = {科幻, {小说, 长篇}},\n"
            "  abstract = {第一段。第二段。},\n"
            "  langid = {chinese},\n"
            "  url = {https://book.example/subject/1/},\n"
            "}\n\n");
  // With no ISBN the key is "q" and 16 hash digits. Those digits are taken from the output itself,
  // from index 7, just past "@book{q", so this checks the entry's shape and not the hash value.
  BookRecord bare;
  bare.title = "Title";
  EXPECT_EQ(format_bibtex_record(bare), "@book{" + std::string("q") +
                                            format_bibtex_record(bare).substr(7, 16) +
                                            ",\n  title = {Title},\n}\n\n");
}

// Braces are paired by nesting: in "{a {b}} c}" the last one finds nothing open and becomes a
// command, while the other four keep their partners.
TEST(BibtexFormat, CharactersTexReadsAreWrittenSoThatBracesBalance) {
  static const struct {
    std::string_view text;
    std::string_view written;
  } cases[] = {
      {"50% & $5 #1 a_b", "50\\% \\& \\$5 \\#1 a\\_b"},
      {"x^2 ~y", "x\\textasciicircum{}2 \\textasciitilde{}y"},
      {"a\\b", "a\\textbackslash{}b"},
      {"}{ unbalanced {", "\\textbraceright{}\\textbraceleft{} unbalanced \\textbraceleft{}"},
      {"{a {b}} c}", "\\{a \\{b\\}\\} c\\textbraceright{}"},
      {"two\nlines", "two lines"},
      {"@book{x,", "@book\\textbraceleft{}x,"},
  };
  for (const auto& c : cases) EXPECT_EQ(bibtex_text(c.text), c.written) << c.text;
}

TEST(BibtexFormat, NamesAreFamilyFirstAndCjkNamesOneGroup) {
  EXPECT_EQ(bibtex_names({"王小波", "Ken Liu", "Martin Luther King Jr.", "Madonna"}),
            "{王小波} and Liu, Ken and King, Jr., Martin Luther and {Madonna}");
  // The word "and" inside a name would split the list, so that name is braced whole. The empty
  // name must leave no stray " and ".
  EXPECT_EQ(bibtex_names({"Tom and Jerry", "", "A_B Smith"}), "{Tom and Jerry} and Smith, A\\_B");
}

// Written after a torn entry, after someone's own text, and again for the same book.
TEST(BibtexFormat, FileRepairsAndDuplicatesAsTheRecordFileDoes) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "三体.bib";
  const std::string entry = format_bibtex_record(full_record());
  // The first 60 bytes reach into the author line: the key line takes 25, and the cut falls after
  // "Liu, Ke". The tail therefore still reads as the start of an entry of the writer's own.
  write_file(file, entry + entry.substr(0, 60));
  const RisWritten written =
      write_record(OutputFormat::bibtex, full_record(), dir.path().string() + "/", std::nullopt,
                   RecordFields::core, {});
  EXPECT_EQ(written.path, file);
  // The torn tail is replaced by a whole entry, and the complete one before it stays and makes the
  // new one a duplicate.
  EXPECT_EQ(read_file(file), entry + entry);
  EXPECT_TRUE(written.already_in_file);
  ASSERT_EQ(written.warnings.size(), 2u);
  EXPECT_EQ(remove_appended_record(file, bibtex_format(), written.appended), "");
  EXPECT_EQ(read_file(file), entry);

  // This entry's field line starts with a tab, unlike the writer's two spaces; the text must
  // survive unchanged, with only an empty line put between it and the new entry.
  write_file(file, "@article{x,\n\ttitle = {Other}\n}\n");
  const RisWritten after_own =
      write_record(OutputFormat::bibtex, full_record(), dir.path().string() + "/", std::nullopt,
                   RecordFields::core, {});
  EXPECT_EQ(read_file(file), "@article{x,\n\ttitle = {Other}\n}\n\n" + entry);
  EXPECT_FALSE(after_own.already_in_file);
  EXPECT_TRUE(after_own.warnings.empty());
}

// The same key for a different book (someone edited the file, or two titles share a hash)
// gets a letter; the same book keeps its key.
TEST(BibtexFormat, KeyHeldForAnotherBookGetsALetter) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "books.bib";
  BookRecord other = full_record();
  other.isbn = "9787536692930";
  other.title = "Other";
  std::string other_entry = format_bibtex_record(other);
  // Without its isbn line this entry keeps the key but no longer holds the record's first
  // same-work key, so it counts as another book. The first append then takes "a"; the second finds
  // its ISBN under "a" and stops there, so "b" never appears.
  other_entry.replace(other_entry.find("  isbn = {9787536692930},\n"),
                      std::string("  isbn = {9787536692930},\n").size(), "");
  write_file(file, other_entry);
  (void)append_record(file, bibtex_format(), bibtex_record(full_record()));
  (void)append_record(file, bibtex_format(), bibtex_record(full_record()));
  const std::string content = read_file(file);
  EXPECT_EQ(content.find("@book{isbn9787536692930,\n"), 0u);
  EXPECT_NE(content.find("@book{isbn9787536692930a,\n"), std::string::npos);
  EXPECT_EQ(content.find("@book{isbn9787536692930b,\n"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
