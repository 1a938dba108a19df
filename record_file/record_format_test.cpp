#include "record_file/record_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvel {
namespace {

// The text read as a file is, a piece at a time.
FileText text_of(const std::string& text) {
  return FileText(
      [&text](char* bytes, std::size_t count, std::uint64_t offset) {
        const std::size_t from = std::min(text.size(), static_cast<std::size_t>(offset));
        const std::size_t read = std::min(count, text.size() - from);
        text.copy(bytes, read, from);
        return read;
      },
      text.size());
}

// What a form looks for may straddle two of the pieces the file is read in.
TEST(FileText, FindsWhatStraddlesItsReadingPieces) {
  constexpr std::size_t piece = FileText::piece;
  for (const std::size_t shift : {0u, 1u, 3u, 6u, 7u}) {
    const std::string line = "key value";
    // The line starts `shift` bytes before the second piece begins, and a piece from the end.
    const std::string text = std::string(piece - shift - 1, 'x') + "\n" + line + "\n" +
                             std::string(piece - line.size() - 2 + shift, 'y');
    const FileText file = text_of(text);
    EXPECT_EQ(file.find(line), piece - shift) << shift;
    EXPECT_EQ(file.rfind(line), piece - shift) << shift;
    EXPECT_TRUE(file.holds_line(line)) << shift;
    EXPECT_FALSE(file.holds_line("key valu")) << shift;
    EXPECT_EQ(file.find_first_not_of("x", 0), piece - shift - 1) << shift;
    EXPECT_EQ(file.find_first_not_of("y", piece - shift + line.size() + 1), std::string::npos)
        << shift;
    EXPECT_EQ(file.line_feeds_before(file.size()), 2u) << shift;
    std::string pieces;
    EXPECT_TRUE(file.each_piece(1, [&](std::string_view bytes) {
      pieces.append(bytes);
      return true;
    }));
    EXPECT_EQ(pieces, text.substr(1)) << shift;
  }
}

TEST(FileText, HoldsLinesWholeOnly) {
  static const struct {
    std::string text;
    bool holds;  // "key a"
  } cases[] = {
      {"key a\n", true},      {"x\nkey a\ny\n", true}, {"x\nkey a", false},
      {"x\nkey ab\n", false}, {"x key a\n", false},    {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.text).holds_line("key a"), c.holds) << c.text;
  }
}

TEST(FileText, FollowsTheFileCutBack) {
  const std::string text = "abc\ndef\n";
  FileText file = text_of(text);
  file.cut_to(4);
  EXPECT_EQ(file.size(), 4u);
  EXPECT_EQ(file.read(0, 100), "abc\n");
  EXPECT_EQ(file.find("def"), std::string::npos);
  EXPECT_EQ(file.rfind("\n"), 3u);
}

}  // namespace
}  // namespace quorvel
