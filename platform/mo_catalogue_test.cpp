/*
 * Builds .mo files in memory with catalogue_bytes and checks how MoCatalogue reads them: the
 * plural rule taken from the header, the look-ups of single and plural texts, and the refusal of
 * damaged input. The header is given as the translation of the empty text.
 */
#include "platform/mo_catalogue.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/catalogue_file.h"

namespace quorvel::platform {
namespace {

using namespace std::string_literals;
using testing::catalogue_bytes;

TEST(MoCatalogue, ChoosesThePluralFormByTheLanguagesRule) {
  // The row with count 21 tells the two rules apart: its own formula would give form 0, while
  // English's n != 1 gives 1.
  static const struct {
    const char* plural_forms;
    unsigned long count;
    unsigned long form;
  } cases[] = {
      {"nplurals=1; plural=0;", 1, 0},
      {"nplurals=1; plural=0;", 2, 0},
      {"nplurals=2; plural=(n != 1);", 1, 0},
      {"nplurals=2; plural=n != 1;", 0, 1},
      {"nplurals=2; plural=(n != 1);", 5, 1},
      // Rules this reader does not know are read as English's.
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 2);", 1, 0},
      {"nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : 2);", 21, 1},
      {nullptr, 1, 0},
      {nullptr, 3, 1},
  };
  for (const auto& c : cases) {
    std::string header = "Content-Type: text/plain; charset=UTF-8\n";
    // Without this line the rule keeps its initial value, English's.
    if (c.plural_forms != nullptr) header += "Plural-Forms: "s + c.plural_forms + "\n";
    const auto catalogue = MoCatalogue::parse(catalogue_bytes({{"", header}}));
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->plural_form(c.count), c.form)
        << (c.plural_forms ? c.plural_forms : "none") << " " << c.count;
  }
}

TEST(MoCatalogue, GivesTranslationsAndTheirPluralForms) {
  // The s suffix keeps the NUL between the forms; a plain literal would be cut there, and the key
  // that plural() joins would not match.
  const auto catalogue =
      MoCatalogue::parse(catalogue_bytes({{"", "Plural-Forms: nplurals=2; plural=(n != 1);\n"},
                                          {"the address is empty", "地址为空"},
                                          {"one record\0{0} records"s, "一条记录\0{0} 条记录"s},
                                          {"one file\0{0} files"s, "一个文件"}}));
  ASSERT_TRUE(catalogue);
  EXPECT_STREQ(catalogue->text("the address is empty"), "地址为空");
  EXPECT_EQ(catalogue->text("not in the catalogue"), nullptr);
  EXPECT_EQ(catalogue->text(""), nullptr);  // the header is no message's translation
  EXPECT_STREQ(catalogue->plural("one record", "{0} records", 1), "一条记录");
  // 7 selects form 1, so plural() steps past the first NUL and returns what follows.
  EXPECT_STREQ(catalogue->plural("one record", "{0} records", 7), "{0} 条记录");
  // A form the catalogue lacks is its first.
  EXPECT_STREQ(catalogue->plural("one file", "{0} files", 7), "一个文件");
  EXPECT_EQ(catalogue->plural("one page", "{0} pages", 7), nullptr);
}

TEST(MoCatalogue, RefusesWhatIsNoCatalogue) {
  const std::string whole = catalogue_bytes(
      {{"", "Plural-Forms: nplurals=1; plural=0;\n"}, {"the address is empty", "地址为空"}});
  // Shows that the uncut bytes parse, so the cuts alone cause the refusals below.
  EXPECT_TRUE(MoCatalogue::parse(whole));
  // In 30 bytes the words at 8, 12 and 16 can still be read, but two tables of two 8-byte entries
  // need 32, so an entry runs past the end.
  static const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"not a catalogue", "<html>" + std::string(40, ' ')},
      {"cut short", whole.substr(0, whole.size() - 4)},
      {"cut in its tables", whole.substr(0, 30)},
  };
  for (const auto& c : cases) EXPECT_FALSE(MoCatalogue::parse(c.bytes)) << c.name;
}

}  // namespace
}  // namespace quorvel::platform
