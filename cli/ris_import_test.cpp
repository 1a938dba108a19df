// What a reference manager reads from the records the program writes. The reader is bibutils'
// ris2xml, written by others for importing RIS: its MODS output shows the title, the authors,
// the publisher and the abstract as an importer takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book/book_parse.h"
#include "book/text_cut.h"
#include "tests/support/temp_files.h"
#include "text/ascii.h"

namespace quorvel {
namespace {

using testing::ScopedTempDir;
using testing::read_file;
using testing::testdata;

std::string shell_quoted(const std::string& text) {
  return "'" + replace_all(text, "'", "'\\''") + "'";
}

// Standard output of `command`; the exit status must be 0.
std::string output_of(const std::string& command) {
  FILE* const pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return output;
}

bool have_ris2xml() {
  return std::system("command -v ris2xml >/dev/null 2>&1") == 0;
}

// A text as ris2xml writes it into its XML.
std::string xml_text(std::string_view text) {
  std::string escaped = replace_all(text, "&", "&amp;");
  for (const auto& [from, to] : {std::pair{"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {"'", "&apos;"}}) {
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

// The authors as the importer reads them: each name's parts joined by a blank. Translators are
// read into a related item, so only the names before it count.
std::vector<std::string> author_names(std::string_view mods) {
  const std::string_view own = mods.substr(0, mods.find("<relatedItem"));
  std::vector<std::string> names;
  for (const std::string_view name : elements(own, "name")) {
    std::string joined;
    for (const std::string_view part : elements(name, "namePart")) {
      if (!joined.empty()) joined += ' ';
      joined += part;
    }
    names.push_back(joined);
  }
  return names;
}

// Our own fixtures, and the real pages of the site where they are at hand.
std::vector<std::filesystem::path> pages() {
  std::vector<std::filesystem::path> found = {testdata("capture_book.html"), testdata("book_page.html")};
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

TEST(RisImport, AnImporterReadsTitleAuthorsPublisherAndAbstract) {
  ASSERT_TRUE(have_ris2xml()) << "ris2xml (Debian package bibutils) is missing: run scripts/install-deps";
  for (const std::filesystem::path& page : pages()) {
    const book_info_dict record = book_parse(read_file(page));
    const ScopedTempDir dir;
    const std::string written = output_of(shell_quoted(QUORVEL_CLI_PROGRAM) + " --more-fields -o " +
                                          shell_quoted(dir.path().string()) + " --html " +
                                          shell_quoted(page.string()));
    const std::string file = std::string(trim_blanks(written));
    const std::string xml = output_of("ris2xml " + shell_quoted(file) + " 2>/dev/null");
    const std::vector<std::string_view> mods = elements(xml, "mods");
    ASSERT_EQ(mods.size(), 1u) << page << ":\n" << xml;

    const std::vector<std::string_view> titles = elements(mods[0], "title");
    ASSERT_FALSE(titles.empty()) << page;
    EXPECT_EQ(titles[0], xml_text(record.title)) << page;

    std::vector<std::string> authors;
    for (const std::string& name : record.authors) authors.push_back(xml_text(name));
    EXPECT_EQ(author_names(mods[0]), authors) << page;

    const std::vector<std::string_view> publishers = elements(mods[0], "publisher");
    if (record.publisher.empty()) {
      EXPECT_TRUE(publishers.empty()) << page;
    } else {
      EXPECT_EQ(publishers, std::vector<std::string_view>{xml_text(record.publisher)}) << page;
    }

    // The importer joins the abstract's lines with blanks.
    const std::vector<std::string_view> abstracts = elements(mods[0], "abstract");
    if (record.abstract.empty()) {
      EXPECT_TRUE(abstracts.empty()) << page;
    } else {
      EXPECT_EQ(abstracts, std::vector<std::string_view>{xml_text(replace_all(record.abstract, "\n", " "))})
          << page;
    }
  }
}

}  // namespace
}  // namespace quorvel
