// The extraction over real pages of the site, saved from it between 2013 and 2026. They live
// outside the project (they are not ours to commit), so the test is skipped where they are absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "book/book_parse.h"
#include "tests/support/temp_files.h"

// The expected records name only the entries a page gives; every other entry is meant empty.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace quorvel {
namespace {

const std::filesystem::path real_pages = QUORVEL_REALPAGES_DIR;

// An abstract as importers need it: text from its first line on, one line per paragraph.
void expect_tidy_lines(std::string_view abstract, std::string_view file) {
  EXPECT_FALSE(abstract.starts_with('\n') || abstract.ends_with('\n')) << file;
  EXPECT_EQ(abstract.find("\n\n"), std::string_view::npos) << file;
  for (const std::string_view blanks : {" \n", "\n ", "\t", "\xC2\xA0", "  "}) {
    EXPECT_EQ(abstract.find(blanks), std::string_view::npos) << file << ": \"" << blanks << '"';
  }
  EXPECT_FALSE(abstract.starts_with(' ') || abstract.ends_with(' ')) << file;
  EXPECT_EQ(abstract.find('<'), std::string_view::npos) << file;
}

TEST(RealPages, GiveTheRecordEachPageShows) {
  if (!std::filesystem::is_directory(real_pages)) {
    GTEST_SKIP() << "no saved real pages at " << real_pages.string()
                 << " (set QUORVEL_REALPAGES_DIR when configuring to point at them)";
  }
  static const struct {
    const char* file;
    book_info_dict expected;     // every entry but the abstract
    std::string_view opening;    // how the abstract begins; empty: no abstract
    std::string_view not_in;     // words of the author's introduction, never the abstract's
    std::string_view address;    // the page's own address
  } cases[] = {
      {"real-01.html",
       {.title = "地球上最后的夜晚", .authors = {"罗贝托·波拉尼奥"}, .publisher = "上海人民出版社",
        .original_title = "Last Evenings on Earth", .translators = {"赵德明"}, .date = "2013-4-1",
        .pages = "288", .series = "罗贝托·波拉尼奥作品系列", .isbn = "9787208112025",
        // The tags are links without the "tag" class, which the tag selector asks for.
        .tags = ""},
       "◎《2666》作者波拉尼奥首部短篇小说集\n◎令人着迷、苦寻的答案。", "卡车司机", ""},
      {"real-02.html",
       {.title = "TIGER×DRAGON1!", .authors = {"竹宫悠由子", "泰"}, .publisher = "湖南美术出版社",
        .subtitle = "龙与虎", .original_title = "とらドラ!", .translators = {"黄薇嫔"},
        .date = "2011-7", .pages = "211", .series = "TIGER×DRAGON! 龙与虎", .isbn = "9787535644954",
        .tags = "轻小说, 龙与虎, 竹宫悠由子, 日本, 天闻角川, 青春, 纯爱, 小说, "},
       "樱花飞舞的四月，全新的高中二年级，新的班级……\n", "作者简介", ""},
      {"real-03.html",
       {.title = "四个春天", .authors = {"陆庆屹"}, .publisher = "南海出版公司", .date = "2019-1-1",
        .isbn = "9787544294881", .tags = "四个春天, 随笔, 陆庆屹, 散文随笔, 文学, 2019, 杂文, 电影人, "},
       "《四个春天》是陆庆屹首部文字作品", "15岁离家", ""},
      {"real-04.html",
       {.title = "黄金时代", .authors = {"王小波"}, .publisher = "花城出版社", .subtitle = "时代三部曲",
        .date = "1999-3", .pages = "375", .series = "王小波《时代三部曲》", .isbn = "9787536025080"},
       "《黄金时代》是《时代三部曲》之一。 这是以文革时期为背景的系列作品构成的长篇。",
       "1952年生于北京", "https://book.quorvel.example/subject/1089243/"},
      {"real-05.html",
       {.title = "Wang in Love and Bondage", .authors = {"Wang Xiaobo"},
        .publisher = "State University of New York Press", .subtitle = "Three Novellas by Wang Xiaobo",
        .translators = {"Hongling Zhang", "Jason Sommer"}, .date = "2007-3-8", .pages = "155",
        .isbn = "9780791470657"},
       "", "", "https://book.quorvel.example/subject/2037260/"},
      {"real-06.html",
       {.title = "1984 Nineteen Eighty-Four", .authors = {"George Orwell"}, .publisher = "Alma Classics",
        .pages = "400", .series = "Alma Classics", .isbn = "9781847498571"},
       "Ravaged by years of war and civil conflict, Britain has changed its name to Airstrip One",
       "展开全部", "https://book.quorvel.example/subject/35902899/"},
      {"real-07.html",
       {.title = "工厂日记", .authors = {"西蒙娜·薇依"}, .publisher = "上海人民出版社",
        .original_title = "La Condition ouvrière", .translators = {"王天宇"}, .date = "2023-4-30",
        .pages = "340", .isbn = "9787208181564"},
       "****\n法国向当代世界奉献出的一份珍贵礼物：西蒙娜·薇依。\n", "1909年2月3日",
       "https://book.quorvel.example/subject/36255848/"},
  };
  for (const auto& c : cases) {
    const ParsedPage parsed = book_parse_page(testing::read_file(real_pages / c.file));
    book_info_dict record = parsed.record;
    const std::string abstract = std::exchange(record.abstract, {});
    EXPECT_TRUE(parsed.info_found) << c.file;
    EXPECT_EQ(record, c.expected) << c.file;
    EXPECT_EQ(parsed.page_address, c.address) << c.file;
    if (c.opening.empty()) {
      EXPECT_EQ(abstract, "") << c.file;
    } else {
      EXPECT_TRUE(abstract.starts_with(c.opening)) << c.file << ": " << abstract.substr(0, 300);
      EXPECT_EQ(abstract.find(c.not_in), std::string::npos) << c.file;
      expect_tidy_lines(abstract, c.file);
    }
  }
}

TEST(RealPages, AnEditionsPageIsNoBookPage) {
  if (!std::filesystem::is_directory(real_pages)) {
    GTEST_SKIP() << "no saved real pages at " << real_pages.string()
                 << " (set QUORVEL_REALPAGES_DIR when configuring to point at them)";
  }
  const ParsedPage parsed = book_parse_page(testing::read_file(real_pages / "real-08.html"));
  EXPECT_FALSE(parsed.info_found);
  EXPECT_TRUE(parsed.record.authors.empty());
  EXPECT_EQ(parsed.record.abstract, "");
  EXPECT_EQ(parsed.record.publisher, "");
}

}  // namespace
}  // namespace quorvel
