// What a reference manager reads from the records the program writes. The readers are written by
// others for importing RIS: bibutils' ris2xml, whose MODS output shows the title, the authors
// with their family and given names, the publisher, the keywords, the abstract, the language and
// the address as an importer takes them, and the notes (where Zotero's Extra field takes "M2"
// lines from); and astrocite's parser, which refuses a file with a line
// it cannot place, and gives CSL JSON as citation processors take it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book/book_parse.h"
#include "ris/ris_name.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_text.h"
#include "text/ascii.h"

namespace quorvel {
namespace {

using testing::ProgramRun;
using testing::read_file;
using testing::replace_all;
using testing::run_program;
using testing::ScopedTempDir;
using testing::shell_quoted;
using testing::testdata;

// Standard output of `command`; the exit status must be 0.
std::string output_of(const std::string& command) {
  const ProgramRun result = run_program(command);
  EXPECT_EQ(result.status, 0) << command;
  return result.output;
}

bool have_ris2xml() { return std::system("command -v ris2xml >/dev/null 2>&1") == 0; }

// A text as ris2xml writes it into its XML.
std::string xml_text(std::string_view text) {
  std::string escaped = replace_all(text, "&", "&amp;");
  for (const auto& [from, to] :
       {std::pair{"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}}) {
    escaped = replace_all(escaped, from, to);
  }
  return escaped;
}

// The contents of every <tag>...</tag> in `xml`, in order (attributes allowed on the tag).
std::vector<std::string_view> elements(std::string_view xml, std::string_view tag) {
  std::vector<std::string_view> found;
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  for (std::size_t pos = xml.find(open); pos != std::string_view::npos; pos = xml.find(open, pos)) {
    const std::size_t after_name = pos + open.size();
    if (after_name >= xml.size() || (xml[after_name] != '>' && xml[after_name] != ' ')) {
      pos = after_name;
      continue;
    }
    const std::size_t start = xml.find('>', after_name) + 1;
    const std::size_t end = xml.find(close, start);
    if (start == 0 || end == std::string_view::npos) break;
    found.push_back(xml.substr(start, end - start));
    pos = end + close.size();
  }
  return found;
}

// The authors as the importer reads them: "family, given" where it split a name into those
// parts, else the one part it kept. Translators are read into a related item, so only the names
// before it count.
std::vector<std::string> author_names(std::string_view mods) {
  const std::string_view own = mods.substr(0, mods.find("<relatedItem"));
  std::vector<std::string> names;
  for (const std::string_view name : elements(own, "name")) {
    std::string family;
    std::string given;
    std::string whole;
    constexpr std::string_view family_part = R"(<namePart type="family">)";
    constexpr std::string_view given_part = R"(<namePart type="given">)";
    for (std::size_t at = name.find("<namePart"); at != std::string_view::npos;
         at = name.find("<namePart", at + 1)) {
      const std::size_t start = name.find('>', at) + 1;
      const std::string_view part = name.substr(start, name.find("</namePart>", start) - start);
      if (name.substr(at).starts_with(family_part)) {
        family = part;
      } else if (name.substr(at).starts_with(given_part)) {
        given += given.empty() ? "" : " ";
        given += part;
      } else {
        whole = part;
      }
    }
    names.push_back(family.empty() ? whole : family + ", " + given);
  }
  return names;
}

std::vector<std::string> texts_of(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// Our own fixtures, and the real pages of the site where they are at hand.
std::vector<std::filesystem::path> pages() {
  std::vector<std::filesystem::path> found = {testdata("capture_book.html"),
                                              testdata("book_page.html")};
  const std::filesystem::path real_pages = QUORVEL_REALPAGES_DIR;
  if (std::filesystem::is_directory(real_pages)) {
    std::vector<std::filesystem::path> real;
    for (const auto& entry : std::filesystem::directory_iterator(real_pages)) {
      if (entry.path().extension() == ".html") real.push_back(entry.path());
    }
    std::sort(real.begin(), real.end());
    found.insert(found.end(), real.begin(), real.end());
  }
  return found;
}

// The file the program writes for `page`, the whole record or only the core lines, with its exit
// status; empty when it wrote none.
ProgramRun capture(const std::filesystem::path& page, const ScopedTempDir& dir, bool core_fields) {
  ProgramRun result =
      run_program(shell_quoted(QUORVEL_CLI_PROGRAM) + (core_fields ? " --core-fields" : "") +
                  " -o " + shell_quoted(dir.path().string()) + " --html " +
                  shell_quoted(page.string()) + " 2>/dev/null");
  result.output = std::string(trim_blanks(result.output));
  return result;
}

TEST(RisImport, AnImporterReadsEveryFieldAsTheRecordHoldsIt) {
  ASSERT_TRUE(have_ris2xml())
      << "ris2xml (Debian package bibutils) is missing: run scripts/install-deps";
  for (const std::filesystem::path& page : pages()) {
    const ParsedPage parsed = book_parse(read_file(page));
    const BookRecord& record = parsed.record;
    const ScopedTempDir dir;
    const ProgramRun written = capture(page, dir, true);
    if (!parsed.info_found) {
      // No book page, no record: nothing for a reference manager to import as junk.
      EXPECT_EQ(written.status, 1) << page;
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << page;
      continue;
    }
    ASSERT_EQ(written.status, 0) << page;
    const std::string xml = output_of("ris2xml " + shell_quoted(written.output) + " 2>/dev/null");
    const std::vector<std::string_view> mods = elements(xml, "mods");
    ASSERT_EQ(mods.size(), 1u) << page << ":\n" << xml;

    const std::vector<std::string_view> titles = elements(mods[0], "title");
    ASSERT_FALSE(titles.empty()) << page;
    EXPECT_EQ(titles[0], xml_text(record.title)) << page;

    // Western names arrive split into family and given names, Chinese ones whole.
    std::vector<std::string> authors;
    for (const std::string& name : record.authors) authors.push_back(xml_text(ris_name(name)));
    EXPECT_EQ(author_names(mods[0]), authors) << page;
    for (const std::string& name : record.authors) {
      if (ris_name(name) != name) {
        EXPECT_NE(mods[0].find(R"(<namePart type="family">)"), std::string_view::npos) << page;
      }
    }

    const std::vector<std::string_view> publishers = elements(mods[0], "publisher");
    if (record.publisher.empty()) {
      EXPECT_TRUE(publishers.empty()) << page;
    } else {
      EXPECT_EQ(publishers, std::vector<std::string_view>{xml_text(record.publisher)}) << page;
    }

    // Each tag its own keyword, in order.
    std::vector<std::string> tags;
    for (const std::string& tag : record.tags) tags.push_back(xml_text(tag));
    EXPECT_EQ(texts_of(elements(mods[0], "topic")), tags) << page;

    // The whole abstract, as written.
    const std::vector<std::string_view> abstracts = elements(mods[0], "abstract");
    if (record.abstract.empty()) {
      EXPECT_TRUE(abstracts.empty()) << page;
    } else {
      EXPECT_EQ(abstracts, std::vector<std::string_view>{xml_text(record.abstract)}) << page;
    }
  }
}

TEST(RisImport, AnImporterReadsTheWholeRecord) {
  ASSERT_TRUE(have_ris2xml())
      << "ris2xml (Debian package bibutils) is missing: run scripts/install-deps";
  for (const std::filesystem::path& page : pages()) {
    const ParsedPage parsed = book_parse(read_file(page));
    if (!parsed.info_found) continue;
    const ScopedTempDir dir;
    const ProgramRun written = capture(page, dir, false);
    ASSERT_EQ(written.status, 0) << page;
    const std::string xml = output_of("ris2xml " + shell_quoted(written.output) + " 2>/dev/null");
    const std::vector<std::string_view> mods = elements(xml, "mods");
    ASSERT_EQ(mods.size(), 1u) << page << ":\n" << xml;

    // The importer may split "Title: Subtitle" itself; together they are the title and subtitle.
    const std::vector<std::string_view> titles = elements(mods[0], "title");
    const std::vector<std::string_view> subtitles = elements(mods[0], "subTitle");
    ASSERT_FALSE(titles.empty()) << page;
    std::string title(titles[0]);
    if (!subtitles.empty()) title += ": " + std::string(subtitles[0]);
    EXPECT_TRUE(title.starts_with(xml_text(parsed.record.title))) << page << ": " << title;
    if (!parsed.record.subtitle.empty()) {
      EXPECT_TRUE(title.ends_with(xml_text(parsed.record.subtitle))) << page << ": " << title;
    }

    const std::vector<std::string_view> urls = elements(mods[0], "url");
    if (parsed.page_address.empty()) {
      EXPECT_TRUE(urls.empty()) << page;
    } else {
      EXPECT_EQ(texts_of(urls), std::vector<std::string>{xml_text(parsed.page_address)}) << page;
    }
    const bool chinese = page.filename() != "real-05.html" && page.filename() != "real-06.html";
    EXPECT_EQ(texts_of(elements(mods[0], "languageTerm")),
              chinese ? std::vector<std::string>{"zh"} : std::vector<std::string>{})
        << page;
    // The original title as a note "original-title: ...", which Zotero's Extra field reads as
    // the CSL variable of that name.
    const std::vector<std::string> notes = texts_of(elements(mods[0], "note"));
    if (parsed.record.original_title.empty()) {
      EXPECT_TRUE(notes.empty()) << page;
    } else {
      EXPECT_EQ(notes, std::vector<std::string>{xml_text("original-title: " +
                                                         parsed.record.original_title)})
          << page;
    }
  }
}

bool have_node_reader() {
  return std::system("command -v node >/dev/null 2>&1") == 0 &&
         std::filesystem::exists(std::filesystem::path(QUORVEL_NODE_READER).parent_path() /
                                 "node_modules" / "astrocite-ris");
}

std::vector<std::string> strings_of(const nlohmann::json& list) {
  std::vector<std::string> texts;
  if (list.is_array()) {
    for (const nlohmann::json& item : list) texts.push_back(item.get<std::string>());
  }
  return texts;
}

// "family, given" for a name split into those parts, else its one literal part.
std::string csl_name(const nlohmann::json& name) {
  if (name.contains("family")) return name.value("family", "") + ", " + name.value("given", "");
  return name.value("literal", name.value("family", ""));
}

TEST(RisImport, AStrictReaderTakesEveryRecordWhole) {
  ASSERT_TRUE(have_node_reader())
      << "node or the npm RIS readers are missing: run scripts/install-deps";
  for (const std::filesystem::path& page : pages()) {
    const ParsedPage parsed = book_parse(read_file(page));
    if (!parsed.info_found) continue;
    const BookRecord& record = parsed.record;
    for (const bool core_fields : {false, true}) {
      const ScopedTempDir dir;
      const ProgramRun written = capture(page, dir, core_fields);
      ASSERT_EQ(written.status, 0) << page;
      const nlohmann::json items =
          nlohmann::json::parse(output_of("node " + shell_quoted(QUORVEL_NODE_READER) + " " +
                                          shell_quoted(written.output) + " 2>&1"),
                                nullptr, false);
      ASSERT_TRUE(items.is_array() && items.size() == 1) << page << ": " << items.dump();
      const nlohmann::json& item = items[0];
      EXPECT_EQ(item.value("type", ""), "book") << page;
      if (core_fields) {
        EXPECT_EQ(item.value("title", ""), record.title) << page;
        EXPECT_FALSE(item.contains("original-title")) << page;
      } else {
        EXPECT_EQ(item.value("original-title", ""), record.original_title) << page;
      }
      EXPECT_EQ(item.value("abstract", ""), record.abstract) << page;
      EXPECT_EQ(strings_of(item.value("keyword", nlohmann::json::array())), record.tags) << page;
      // The authors come first, Western names split into family and given names. (This reader
      // finds a name only from a capital letter on, so it cannot say how it reads a name in
      // Chinese characters; ris2xml above can.)
      std::vector<std::string> authors;
      for (const nlohmann::json& name : item.value("author", nlohmann::json::array())) {
        authors.push_back(csl_name(name));
      }
      ASSERT_GE(authors.size(), record.authors.size()) << page;
      for (std::size_t i = 0; i < record.authors.size(); ++i) {
        const std::string family_first = ris_name(record.authors[i]);
        if (family_first != record.authors[i]) {
          EXPECT_EQ(authors[i], family_first) << page;
        }
      }
    }
  }
}

}  // namespace
}  // namespace quorvel
