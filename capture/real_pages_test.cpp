// The extraction over real pages of the site, saved from it between 2013 and 2026. They live
// outside the project (they are not ours to commit), so the test is skipped where they are absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "book/book_parse.h"
#include "ris/ris_write.h"
#include "tests/support/temp_files.h"
#include "tests/support/test_text.h"

// The expected records name only the entries a page gives; every other entry is meant empty.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif

namespace quorvel {
namespace {

using testing::cut_at;

const std::filesystem::path real_pages = QUORVEL_REALPAGES_DIR;

// An abstract as importers need it: one line of text, no markup, no runs of white space.
void expect_one_tidy_line(std::string_view abstract, std::string_view file) {
  // Each entry is searched for as a byte sequence: \xC2\xA0 is the no-break space in UTF-8, the
  // two spaces catch any longer run as well, and "<" stands for markup left behind.
  for (const std::string_view blanks : {"\n", "\r", "\t", "\xC2\xA0", "  ", "<"}) {
    EXPECT_EQ(abstract.find(blanks), std::string_view::npos) << file << ": \"" << blanks << '"';
  }
  // \xE3\x80\x80 is the ideographic space U+3000, often used to indent Chinese paragraphs. It is
  // refused only at the two ends; inside the text it may stand.
  for (const std::string_view end : {" ", "\xE3\x80\x80"}) {
    EXPECT_FALSE(abstract.starts_with(end) || abstract.ends_with(end)) << file;
  }
}

// False for a path that does not exist, which is what turns absent pages into a skip.
bool have_real_pages() { return std::filesystem::is_directory(real_pages); }

// A macro, not a function, because GTEST_SKIP returns from the function it stands in: from a
// helper it would leave only the helper, and the test would go on to read absent files. For the
// same reason it comes first in each test.
#define SKIP_WITHOUT_REAL_PAGES()                                                     \
  if (!have_real_pages()) {                                                           \
    GTEST_SKIP() << "no saved real pages at " << real_pages.string()                  \
                 << " (set QUORVEL_REALPAGES_DIR when configuring to point at them)"; \
  }

// Compares the parsed record as a whole, so an entry that a row leaves out must come back empty,
// not merely go unchecked. The abstract is the exception: it is taken out and judged by how it
// begins, what it must not contain and its form.
TEST(RealPages, GiveTheRecordEachPageShows) {
  SKIP_WITHOUT_REAL_PAGES();
  static const struct {
    const char* file;
    BookRecord expected;       // every entry but the abstract
    std::string_view opening;  // how the abstract begins; empty: no abstract
    std::string_view not_in;   // words of the author's introduction, never the abstract's
    std::string_view address;  // the page's own address
  } cases[] = {
      {"real-01.html",
       {.title = "地球上最后的夜晚",
        .authors = {"罗贝托·波拉尼奥"},
        .publisher = "上海人民出版社",
        .original_title = "Last Evenings on Earth",
        .translators = {"赵德明"},
        .date = "2013-4-1",
        .pages = "288",
        .series = "罗贝托·波拉尼奥作品系列",
        .isbn = "9787208112025",
        // The tags are links without the "tag" class.
        .tags = {"罗贝托-波拉尼奥", "拉美文学", "外国文学", "小说", "智利文学", "波拉尼奥", "智利",
                 "小说集"}},
       "◎《2666》作者波拉尼奥首部短篇小说集 ◎令人着迷、苦寻的答案。",
       "卡车司机",
       ""},
      {"real-02.html",
       {.title = "TIGER×DRAGON1!",
        .authors = {"竹宫悠由子", "泰"},
        .publisher = "湖南美术出版社",
        .subtitle = "龙与虎",
        .original_title = "とらドラ!",
        .translators = {"黄薇嫔"},
        .date = "2011-7",
        .pages = "211",
        .series = "TIGER×DRAGON! 龙与虎",
        .isbn = "9787535644954",
        .tags = {"轻小说", "龙与虎", "竹宫悠由子", "日本", "天闻角川", "青春", "纯爱", "小说"}},
       "樱花飞舞的四月，全新的高中二年级，新的班级…… 眼神凶恶的普通男孩",
       "作者简介",
       "https://book.quorvel.example/subject/6438136/"},
      {"real-03.html",
       {.title = "四个春天",
        .authors = {"陆庆屹"},
        .publisher = "南海出版公司",
        .date = "2019-1-1",
        .isbn = "9787544294881",
        .tags = {"四个春天", "随笔", "陆庆屹", "散文随笔", "文学", "2019", "杂文", "电影人"}},
       "《四个春天》是陆庆屹首部文字作品",
       "15岁离家",
       "https://book.quorvel.example/subject/30389935/"},
      {"real-04.html",
       {.title = "黄金时代",
        .authors = {"王小波"},
        .publisher = "花城出版社",
        .subtitle = "时代三部曲",
        .date = "1999-3",
        .pages = "375",
        .series = "王小波《时代三部曲》",
        .isbn = "9787536025080",
        // No tag section: the tags of the page's script.
        .tags = {"王小波", "黄金时代", "小说", "中国文学", "经典", "文学", "文革", "当代", "爱情",
                 "中国"}},
       "《黄金时代》是《时代三部曲》之一。 这是以文革时期为背景的系列作品构成的长篇。",
       "1952年生于北京",
       "https://book.quorvel.example/subject/1089243/"},
      {"real-05.html",
       {.title = "Wang in Love and Bondage",
        .authors = {"Wang Xiaobo"},
        .publisher = "State University of New York Press",
        .subtitle = "Three Novellas by Wang Xiaobo",
        .translators = {"Hongling Zhang", "Jason Sommer"},
        .date = "2007-3-8",
        .pages = "155",
        .isbn = "9780791470657",
        .tags = {"王小波", "英译", "小说", "translation", "现当代文学", "fiction", "English",
                 "英文原版", "中国", "chinese"}},
       "",
       "",
       "https://book.quorvel.example/subject/2037260/"},
      {"real-06.html",
       {.title = "1984 Nineteen Eighty-Four",
        .authors = {"George Orwell"},
        .publisher = "Alma Classics",
        .pages = "400",
        .series = "Alma Classics",
        .isbn = "9781847498571"},
       "Ravaged by years of war and civil conflict, Britain has changed its name to Airstrip One",
       "展开全部",
       "https://book.quorvel.example/subject/35902899/"},
      {"real-07.html",
       {.title = "工厂日记",
        .authors = {"西蒙娜·薇依"},
        .publisher = "上海人民出版社",
        .original_title = "La Condition ouvrière",
        .translators = {"王天宇"},
        .date = "2023-4-30",
        .pages = "340",
        .isbn = "9787208181564",
        .tags = {"社会学", "哲学", "法国", "社会", "纪实", "女性", "西蒙娜·薇依", "社科", "非虚构",
                 "随笔"}},
       "**** 法国向当代世界奉献出的一份珍贵礼物：西蒙娜·薇依。",
       "1909年2月3日",
       "https://book.quorvel.example/subject/36255848/"},
  };
  for (const auto& c : cases) {
    const ParsedPage parsed = book_parse(testing::read_file(real_pages / c.file));
    BookRecord record = parsed.record;
    // Moves the abstract out and leaves an empty one behind. The rows name no abstract, so without
    // this the comparison below would fail for every page that has one.
    const std::string abstract = std::exchange(record.abstract, {});
    EXPECT_TRUE(parsed.info_found) << c.file;
    EXPECT_EQ(record, c.expected) << c.file;
    EXPECT_EQ(parsed.page_address, c.address) << c.file;
    // The empty case needs its own branch: every string starts with "", and searching for an empty
    // `not_in` finds it at position 0, which would fail the check below. real-05.html takes this
    // path.
    if (c.opening.empty()) {
      EXPECT_EQ(abstract, "") << c.file;
    } else {
      EXPECT_TRUE(abstract.starts_with(c.opening)) << c.file << ": " << abstract.substr(0, 300);
      // Guards against text from a neighbouring part of the page running into the abstract. For
      // real-06.html the words are 展开全部, "show all".
      EXPECT_EQ(abstract.find(c.not_in), std::string::npos) << c.file;
      expect_one_tidy_line(abstract, c.file);
    }
  }
}

// The lines of `record` whose tags are among `tags`, in order.
std::vector<std::string> lines_tagged(std::string_view record,
                                      std::initializer_list<std::string_view> tags) {
  std::vector<std::string> found;
  // The outer loop runs over the record, so the result keeps the record's order whatever the order
  // of `tags`. For real-02.html, asking for AU and A4 gives both AU lines, then the A4 line.
  for (const std::string_view line : cut_at(record, "\n")) {
    for (const std::string_view tag : tags) {
      // The line is copied into a string, so the result does not depend on the record's text
      // staying alive. A line shorter than two characters is no problem: substr from 0 gives what
      // there is.
      if (line.substr(0, 2) == tag) found.emplace_back(line);
    }
  }
  return found;
}

// How importers need a record: every line but the last a tag line with a value (the end line
// aside), in the writer's order, the repeatable tags once per name or tag.
void expect_importable_form(std::string_view record, std::string_view file) {
  // A tag's position here is its rank: TY is 0, AU 1, A4 2 and ER 17. A new tag in the writer's
  // output must be added at its place, or the lookup below fails.
  static constexpr std::string_view order[] = {"TY", "AU", "A4", "AB", "DA", "PY",
                                               "KW", "PB", "SN", "T2", "TI", "SP",
                                               "OP", "M2", "LA", "UR", "DP", "ER"};
  // Checked first because the next line relies on it: the record is then long enough to lose two
  // characters, and both are line ends. What remains finishes with "ER  - ", so no blank line is
  // left at the end. A failed ASSERT leaves this function only; the calling test goes on.
  ASSERT_TRUE(record.ends_with("\nER  - \n\n")) << file;
  const std::vector<std::string_view> lines = cut_at(record.substr(0, record.size() - 2), "\n");
  std::size_t rank = 0;
  for (const std::string_view line : lines) {
    // Six is the two-character tag plus the four-character separator. It must be an ASSERT, since
    // substr(2, 4) throws on a line of fewer than two characters.
    ASSERT_GE(line.size(), 6u) << file << ": " << line;
    EXPECT_EQ(line.substr(2, 4), "  - ") << file << ": " << line;
    const auto* const at = std::find(std::begin(order), std::end(order), line.substr(0, 2));
    // Stops at an unknown tag, whose rank would otherwise be 18, past the end of the table, and
    // make every later line seem out of order.
    ASSERT_NE(at, std::end(order)) << file << ": " << line;
    const auto line_rank = static_cast<std::size_t>(at - std::begin(order));
    // Equal ranks pass, so that a tag can repeat: two authors and a translator give 1, 1, 2. An AU
    // line after an A4 line would give 1 after 2 and fail.
    EXPECT_GE(line_rank, rank) << file << ": " << line;
    rank = line_rank;
    // The end line is exactly six characters long; any other line must have at least one more.
    if (line.substr(0, 2) != "ER") {
      EXPECT_GT(line.size(), 6u) << file << ": an empty line: " << line;
    }
  }
}

TEST(RealPages, GiveRecordsInTheFormImportersRead) {
  SKIP_WITHOUT_REAL_PAGES();
  static const struct {
    const char* file;
    std::vector<std::string> lines;  // the AU, A4, T2, TI, LA and UR lines of the whole record
  } cases[] = {
      {"real-01.html",
       {"AU  - 罗贝托·波拉尼奥", "A4  - 赵德明", "T2  - 罗贝托·波拉尼奥作品系列",
        "TI  - 地球上最后的夜晚", "LA  - zh"}},
      {"real-02.html",
       {"AU  - 竹宫悠由子", "AU  - 泰", "A4  - 黄薇嫔", "T2  - TIGER×DRAGON! 龙与虎",
        "TI  - TIGER×DRAGON1!\uFF1A龙与虎", "LA  - zh",
        "UR  - https://book.quorvel.example/subject/6438136/"}},
      {"real-03.html",
       {"AU  - 陆庆屹", "TI  - 四个春天", "LA  - zh",
        "UR  - https://book.quorvel.example/subject/30389935/"}},
      {"real-04.html",
       {"AU  - 王小波", "T2  - 王小波《时代三部曲》", "TI  - 黄金时代\uFF1A时代三部曲", "LA  - zh",
        "UR  - https://book.quorvel.example/subject/1089243/"}},
      {"real-05.html",
       {"AU  - Wang, Xiaobo", "A4  - Zhang, Hongling", "A4  - Sommer, Jason",
        "TI  - Wang in Love and Bondage: Three Novellas by Wang Xiaobo",
        "UR  - https://book.quorvel.example/subject/2037260/"}},
      {"real-06.html",
       {"AU  - Orwell, George", "T2  - Alma Classics", "TI  - 1984 Nineteen Eighty-Four",
        "UR  - https://book.quorvel.example/subject/35902899/"}},
      {"real-07.html",
       {"AU  - 西蒙娜·薇依", "A4  - 王天宇", "TI  - 工厂日记", "LA  - zh",
        "UR  - https://book.quorvel.example/subject/36255848/"}},
  };
  for (const auto& c : cases) {
    const ParsedPage parsed = book_parse(testing::read_file(real_pages / c.file));
    // The form and the count of KW lines must hold for both sets of fields; the exact lines are
    // compared for the whole record only.
    for (const bool more : {false, true}) {
      // An empty page address gives no UR line, as the row for real-01.html expects.
      const std::string record = format_ris_record(
          parsed.record, more ? RecordFields::whole : RecordFields::core, parsed.page_address);
      expect_importable_form(record, c.file);
      // One KW line for each tag: eight for real-01.html, none for real-06.html, which has no
      // tags.
      EXPECT_EQ(lines_tagged(record, {"KW"}).size(), parsed.record.tags.size()) << c.file;
      if (more) {
        EXPECT_EQ(lines_tagged(record, {"AU", "A4", "T2", "TI", "LA", "UR"}), c.lines) << c.file;
        // The original title twice: for EndNote and citation processors, and for Zotero.
        const std::vector<std::string> original = lines_tagged(record, {"OP", "M2"});
        if (parsed.record.original_title.empty()) {
          EXPECT_TRUE(original.empty()) << c.file;
        } else {
          // An ASSERT, because both elements are indexed next. Here it stands in the test's own
          // body, so a failure ends the test and the remaining pages go unchecked.
          ASSERT_EQ(original.size(), 2u) << c.file;
          // OP is written before M2, so original[0] is the OP line, and substr(6) drops its "OP  -
          // ". For real-01.html, "OP  - Last Evenings on Earth" must be matched by "M2  -
          // original-title: Last Evenings on Earth".
          EXPECT_EQ(original[1], "M2  - original-title: " + original[0].substr(6)) << c.file;
        }
      }
    }
  }
}

TEST(RealPages, AnEditionsPageIsNoBookPage) {
  SKIP_WITHOUT_REAL_PAGES();
  const ParsedPage parsed = book_parse(testing::read_file(real_pages / "real-08.html"));
  // A page of another kind is reported through this flag, not by an exception, so a caller has to
  // look at it before using the record. The checks below make sure that nothing on the page was
  // mistaken for authors, an abstract or a publisher; the title is left open.
  EXPECT_FALSE(parsed.info_found);
  EXPECT_TRUE(parsed.record.authors.empty());
  EXPECT_EQ(parsed.record.abstract, "");
  EXPECT_EQ(parsed.record.publisher, "");
}

}  // namespace
}  // namespace quorvel
