// What readers we did not write read from the BibTeX and CSL-JSON records the program writes:
// biber validates the .bib against biblatex's data model; pandoc's citeproc renders the
// reference from the .bib and from the .json in the Chinese national style (GB/T 7714), with
// the authors, the translators marked 译, the title, the publisher and the year; Citation.js
// reads both files back as CSL items, field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "book/book_parse.h"
#include "book/book_text.h"
#include "formats/book_parts.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_files.h"
#include "text/ascii.h"
#include "text/cjk.h"

namespace quorvel {
namespace {

using testing::ProgramRun;
using testing::read_file;
using testing::run_program;
using testing::ScopedTempDir;
using testing::shell_quoted;
using testing::testdata;

constexpr std::string_view gbt_style =
    "/usr/share/citation-style-language/styles/"
    "china-national-standard-gb-t-7714-2015-numeric.csl";

bool have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Our own fixtures, and the real pages of the site where they are at hand.
std::vector<std::filesystem::path> book_pages() {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(QUORVEL_TESTDATA_DIR)) {
    if (entry.path().extension() == ".html") found.push_back(entry.path());
  }
  const std::filesystem::path real_pages = QUORVEL_REALPAGES_DIR;
  if (std::filesystem::is_directory(real_pages)) {
    for (const auto& entry : std::filesystem::directory_iterator(real_pages)) {
      if (entry.path().extension() == ".html") found.push_back(entry.path());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct Written {
  ParsedPage parsed;
  std::filesystem::path file;
};

// The book pages among them, each captured in `format` into `dir`.
std::vector<Written> captured(std::string_view format, const ScopedTempDir& dir) {
  std::vector<Written> written;
  int count = 0;
  for (const std::filesystem::path& page : book_pages()) {
    ParsedPage parsed = book_parse(read_file(page));
    if (!parsed.info_found || parsed.record.title.empty()) continue;
    const std::filesystem::path folder = dir.path() / std::to_string(++count);
    std::filesystem::create_directory(folder);
    const ProgramRun run = run_program(
        shell_quoted(QUORVEL_CLI_PROGRAM) + " --format " + std::string(format) + " -o " +
        shell_quoted(folder.string()) + " --html " + shell_quoted(page.string()) + " 2>/dev/null");
    EXPECT_EQ(run.status, 0) << page;
    written.push_back({std::move(parsed), std::string(trim_blanks(run.output))});
  }
  EXPECT_GE(written.size(), 2u);
  return written;
}

std::string ascii_upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  return text;
}

// How GB/T 7714 prints a name: a Chinese one whole, a Western family name (or a name of one
// word) in capitals.
std::string gbt_name(const std::string& name) {
  const NameParts parts = name_parts(name);
  return ascii_upper(parts.literal.empty() ? parts.family : parts.literal);
}

// The reference pandoc's citeproc renders from `file`, on one line, its typographic apostrophes
// (which pandoc makes of straight ones) straight again.
std::string rendered(const std::filesystem::path& file, const ScopedTempDir& dir) {
  const std::filesystem::path doc = dir.path() / "cite.md";
  testing::write_file(doc, "---\nnocite: \"@*\"\n---\n");
  const ProgramRun run =
      run_program("pandoc --citeproc --wrap=none -t plain --csl=" + std::string(gbt_style) +
                  " --bibliography=" + shell_quoted(file.string()) + " " +
                  shell_quoted(doc.string()) + " 2>&1");
  EXPECT_EQ(run.status, 0) << file << run.output;
  std::string reference = run.output;
  for (std::size_t at = reference.find("\u2019"); at != std::string::npos;
       at = reference.find("\u2019", at)) {
    reference.replace(at, std::string_view("\u2019").size(), "'");
  }
  return reference;
}

void expect_reference(const std::string& reference, const BookRecord& record,
                      const std::filesystem::path& file) {
  EXPECT_NE(reference.find(one_line(record.title)), std::string::npos) << file << reference;
  if (!record.publisher.empty()) {
    EXPECT_NE(reference.find(one_line(record.publisher)), std::string::npos) << file << reference;
  }
  if (const std::optional<BookDate> date = book_date(record.date)) {
    EXPECT_NE(reference.find(std::to_string(date->year)), std::string::npos) << file << reference;
  }
  // GB/T 7714 names the first three and writes 等 for the rest.
  const std::string names = ascii_upper(reference);
  for (std::size_t i = 0; i < std::min<std::size_t>(3, record.authors.size()); ++i) {
    EXPECT_NE(names.find(gbt_name(record.authors[i])), std::string::npos) << file << reference;
  }
  for (std::size_t i = 0; i < std::min<std::size_t>(3, record.translators.size()); ++i) {
    EXPECT_NE(names.find(gbt_name(record.translators[i])), std::string::npos) << file << reference;
  }
  if (!record.translators.empty()) {
    EXPECT_NE(reference.find("译"), std::string::npos) << file << reference;
  }
}

TEST(FormatImport, BiberFindsEveryBibtexRecordValidInBiblatexsDataModel) {
  ASSERT_TRUE(have("biber")) << "biber is missing: run scripts/install-deps";
  const ScopedTempDir dir;
  for (const Written& written : captured("bibtex", dir)) {
    const ProgramRun run = run_program("cd " + shell_quoted(written.file.parent_path().string()) +
                                       " && biber --tool --validate-datamodel " +
                                       shell_quoted(written.file.filename().string()) + " 2>&1");
    EXPECT_EQ(run.status, 0) << written.file << run.output;
    // A book without an author or a date lacks what the model asks of a book; nothing else
    // may be wrong.
    std::size_t line_start = 0;
    for (std::size_t end = run.output.find('\n'); end != std::string::npos;
         line_start = end + 1, end = run.output.find('\n', line_start)) {
      const std::string_view line =
          std::string_view(run.output).substr(line_start, end - line_start);
      if (!line.starts_with("WARN") && !line.starts_with("ERROR")) continue;
      const bool missing_author =
          line.find("Missing mandatory field 'author'") != std::string::npos;
      const bool missing_date =
          line.find("one of 'date, year' must be defined") != std::string::npos;
      EXPECT_TRUE((missing_author && written.parsed.record.authors.empty()) ||
                  (missing_date && !book_date(written.parsed.record.date)))
          << written.file << ": " << line;
    }
  }
}

TEST(FormatImport, PandocCitesEveryBibtexAndCslJsonRecordInTheChineseStyle) {
  ASSERT_TRUE(have("pandoc") && std::filesystem::exists(gbt_style))
      << "pandoc or the CSL styles are missing: run scripts/install-deps";
  for (const std::string_view format : {"bibtex", "csl-json"}) {
    const ScopedTempDir dir;
    for (const Written& written : captured(format, dir)) {
      expect_reference(rendered(written.file, dir), written.parsed.record, written.file);
    }
  }
}

bool have_node_reader() {
  return have("node") &&
         std::filesystem::exists(std::filesystem::path(QUORVEL_NODE_CITE_READER).parent_path() /
                                 "node_modules" / "@citation-js");
}

// "family, given" for a name split into those parts, else its one literal (or family) part.
std::string csl_name(const nlohmann::json& name) {
  if (name.contains("given")) return name.value("family", "") + ", " + name.value("given", "");
  return name.value("literal", name.value("family", ""));
}

std::vector<std::string> names_of(const nlohmann::json& item, const char* role) {
  std::vector<std::string> names;
  if (item.contains(role)) {
    for (const nlohmann::json& name : item[role]) names.push_back(csl_name(name));
  }
  return names;
}

std::vector<std::string> expected_names(const NameList& names) {
  std::vector<std::string> expected;
  for (const std::string& name : names) {
    const NameParts parts = name_parts(name);
    if (!parts.literal.empty()) {
      expected.push_back(parts.literal);
    } else {
      expected.push_back(parts.family + ", " + parts.given);
    }
  }
  return expected;
}

TEST(FormatImport, CitationJsReadsEveryFieldOfBothForms) {
  ASSERT_TRUE(have_node_reader())
      << "node or the npm readers are missing: run scripts/install-deps";
  for (const std::string_view format : {"bibtex", "csl-json"}) {
    const ScopedTempDir dir;
    for (const Written& written : captured(format, dir)) {
      const BookRecord& record = written.parsed.record;
      const ProgramRun run =
          run_program("node " + shell_quoted(QUORVEL_NODE_CITE_READER) + " " + std::string(format) +
                      " " + shell_quoted(written.file.string()) + " 2>&1");
      ASSERT_EQ(run.status, 0) << written.file << run.output;
      const nlohmann::json read = nlohmann::json::parse(run.output);
      ASSERT_EQ(read["items"].size(), 1u) << written.file;
      const nlohmann::json& item = read["items"][0];
      EXPECT_EQ(item.value("type", ""), "book") << written.file;
      EXPECT_EQ(names_of(item, "author"), expected_names(record.authors)) << written.file;
      EXPECT_EQ(names_of(item, "translator"), expected_names(record.translators)) << written.file;
      // biblatex's subtitle joins the title as the reader reads it; CSL-JSON's title holds it.
      std::string title = format == "bibtex" ? one_line(record.title) : full_title(record);
      if (format == "bibtex" && !record.subtitle.empty()) title += ": " + one_line(record.subtitle);
      EXPECT_EQ(item.value("title", ""), title) << written.file;
      for (const auto& [field, value] : {std::pair{"publisher", record.publisher},
                                         {"ISBN", record.isbn},
                                         {"collection-title", record.series},
                                         {"number-of-pages", record.pages},
                                         {"original-title", record.original_title}}) {
        EXPECT_EQ(item.value(field, ""), one_line(value)) << written.file << " " << field;
      }
      if (const std::optional<BookDate> date = book_date(record.date)) {
        EXPECT_EQ(item["issued"]["date-parts"][0][0], date->year) << written.file;
      }
      EXPECT_NE(read.value("bibliography", "").find(one_line(record.title)), std::string::npos)
          << written.file;
    }
  }
}

}  // namespace
}  // namespace quorvel
