/*
 * These tests cover the CSL-JSON item by itself and the array file that holds such items. The
 * first compares formatted items with expected JSON. The others write to a temporary folder,
 * through write_record or append_record, and read the file back to check adding, undoing, clashing
 * ids and refusal.
 */
#include "formats/csl_json_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "formats/output_format.h"
#include "record_file/record_file.h"
#include "ris/full_book_record.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::full_record;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

TEST(CslJsonFormat, WritesEveryFieldOfTheBookAsCslItems) {
  const json item = json::parse(format_csl_item(full_record(), "https://book.example/1/"));
  // Both sides are parsed before they are compared, so the order of the fields and the layout are
  // not tested here.
  EXPECT_EQ(item, json::parse(R"({
    "id": "isbn9787536692930", "type": "book",
    "author": [{"literal": "刘慈欣"}, {"family": "Liu", "given": "Ken"}],
    "translator": [{"literal": "张三"}],
    "title": "三体：地球往事", "original-title": "The Three-Body Problem", "publisher": "重庆出版社",
    "issued": {"date-parts": [[2008, 1]]}, "ISBN": "9787536692930",
    "collection-title": "中国科幻基石丛书", "number-of-pages": "302",
    "keyword": "科幻, 小说, 长篇", "abstract": "第一段。第二段。", "language": "zh-CN",
    "URL": "https://book.example/1/"})"));
  BookRecord bare;
  bare.title = "T";
  bare.date = "某年";
  const json few = json::parse(format_csl_item(bare));
  // "id", "type", "title" and "issued": the fields without a value are left out, and the date
  // without a year is kept as a literal.
  EXPECT_EQ(few.size(), 4u);
  EXPECT_EQ(few["issued"], json::parse(R"({"literal": "某年"})"));
}

TEST(CslJsonFormat, FileIsOneArrayThatEachRecordJoinsAndUndoLeaves) {
  const ScopedTempDir dir;
  const std::string prefix = dir.path().string() + "/";
  BookRecord second = full_record();
  // Without an ISBN the second book is known by its title, so it must not count as the first one.
  second.isbn.clear();
  second.title = "球状闪电";
  second.subtitle.clear();
  const RisWritten first = write_record(OutputFormat::csl_json, full_record(), prefix,
                                        std::string("books"), RecordFields::core, {});
  EXPECT_EQ(first.path, dir.path() / "books.json");
  const RisWritten next = write_record(OutputFormat::csl_json, second, prefix, std::string("books"),
                                       RecordFields::core, {});
  const RisWritten again = write_record(OutputFormat::csl_json, full_record(), prefix,
                                        std::string("books"), RecordFields::core, {});
  EXPECT_FALSE(next.already_in_file);
  // A book already in the file is reported but still added, hence three items below.
  EXPECT_TRUE(again.already_in_file);
  const json items = json::parse(read_file(first.path));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["title"], "球状闪电");
  EXPECT_EQ(items[2]["id"], "isbn9787536692930");  // the same book keeps its id
  // An empty result means the record was removed. Records come off from the end, the latest first.
  EXPECT_EQ(remove_appended_record(first.path, csl_json_format(), again.appended), "");
  EXPECT_EQ(json::parse(read_file(first.path)).size(), 2u);
  // Refused because the second book now stands last; the first can go only after it.
  EXPECT_NE(remove_appended_record(first.path, csl_json_format(), first.appended), "");
  EXPECT_EQ(remove_appended_record(first.path, csl_json_format(), next.appended), "");
  EXPECT_EQ(remove_appended_record(first.path, csl_json_format(), first.appended), "");
  // Taking off the last item left removes the file too, rather than leaving an empty array.
  EXPECT_FALSE(fs::exists(first.path));
}

TEST(CslJsonFormat, ItemsOfOthersStayAndAnIdTheyHoldIsNotTaken) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "refs.json";
  // The item holds the same id but no ISBN, so it counts as another book and the new one must take
  // a letter.
  write_file(file, R"([{"id":"isbn9787536692930","type":"book","title":"Other"}])");
  (void)append_record(file, csl_json_format(), csl_json_record(full_record()));
  const json items = json::parse(read_file(file));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["title"], "Other");
  EXPECT_EQ(items[1]["id"], "isbn9787536692930a");
}

TEST(CslJsonFormat, FileThatIsNoArrayOfItemsIsRefusedAndLeftAsItIs) {
  // In order: an array cut short, an object in place of the array, items that are no objects, text
  // after the array, and text that is no JSON.
  static const std::string_view contents[] = {
      R"([{"id": "a"}, {"id": "b")",  // torn
      R"({"id": "a"})",
      R"([1, 2])",
      "[]x",
      "not json",
  };
  for (const std::string_view content : contents) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "refs.json";
    write_file(file, std::string(content));
    try {
      (void)append_record(file, csl_json_format(), csl_json_record(full_record()));
      // Reached only when no error was thrown; the content tells which case it was.
      ADD_FAILURE() << content;
    } catch (const RecordFileError& e) {
      EXPECT_NE(std::string(e.what()).find("left as it is"), std::string::npos) << e.what();
    }
    // The refusal must come before anything is written, so the bytes are compared whole.
    EXPECT_EQ(read_file(file), content);
  }
}

}  // namespace
}  // namespace quorvel
