#include "text/translation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/messages_language.h"

namespace quorvel {
namespace {

// No catalogue is bound here, so every format is its own translation, as in the C locale.
TEST(Message, ReplacesNumberedPlaceholdersWithTheirArguments) {
  static const struct {
    const char* format;
    std::initializer_list<std::string_view> args;
    std::string expected;
  } cases[] = {
      {"cannot read {0}: {1}", {"a.ris", "no such file"}, "cannot read a.ris: no such file"},
      {"{1} before {0}", {"first", "second"}, "second before first"},
      {"{0} and {0} again", {"x"}, "x and x again"},
      {"no placeholder", {"unused"}, "no placeholder"},
      // A placeholder without its argument stays, rather than reading past the list.
      {"{0} of {2}", {"one", "two"}, "one of {2}"},
      {"{0}", {}, "{0}"},
      // Braces that are no placeholder are the text's own.
      {"{} {x} {0 } {-1} {", {"a"}, "{} {x} {0 } {-1} {"},
      {"trailing {0", {"a"}, "trailing {0"},
      {"{00001}", {"a"}, "{00001}"},
      {"{10}", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, "ten"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(c.format, c.args), c.expected) << c.format;
}

TEST(Message, LeavesPlaceholdersInsideArgumentsAlone) {
  // A page's title or a file name may itself hold "{1}".
  EXPECT_EQ(message("{0}: {1}", {"{1}", "end"}), "{1}: end");
}

TEST(LocaleFolderFor, IsTheShareFolderBesideTheProgramsFolder) {
  static const struct {
    const char* program_folder;
    const char* expected;
  } cases[] = {
      {"/usr/bin", "/usr/share/locale"},
      {"/home/me/quorvel2ris/build/bin", "/home/me/quorvel2ris/build/share/locale"},
      {"/bin", "/share/locale"},
      {"", ""},  // unknown: the system's own folder
  };
  // In the system's own separators (Windows joins the added parts with a backslash).
  for (const auto& c : cases)
    EXPECT_EQ(std::filesystem::path(locale_folder_for(c.program_folder)).make_preferred().string(),
              std::filesystem::path(c.expected).make_preferred().string())
        << c.program_folder;
}

TEST(PluralMessage, ChoosesTheEnglishFormByCountWithoutACatalogue) {
  static const struct {
    unsigned long count;
    const char* expected;
  } cases[] = {
      {0, "0 records written"},
      {1, "1 record written"},
      {2, "2 records written"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plural_message("{0} record written", "{0} records written", c.count,
                             {std::to_string(c.count)}),
              c.expected)
        << c.count;
  }
}

TEST(Translated, GivesTheEnglishTextWithoutACatalogue) {
  EXPECT_STREQ(translated("the address is empty"), "the address is empty");
}

TEST(Translated, GivesTheChineseTextsOfTheBuiltCatalogue) {
  const testing::ScopedMessagesLanguage chinese("zh_CN");
  EXPECT_STREQ(translated("the address is empty"), "地址为空");
  EXPECT_EQ(message("internal error: {0}; please report it", {"x"}), "内部错误：x；请报告此问题");
  // Chinese has one form for every count.
  for (const unsigned long count : {1ul, 2ul}) {
    EXPECT_EQ(plural_message("{0} record written by this window",
                             "{0} records written by this window", count, {std::to_string(count)}),
              "本窗口已写入 " + std::to_string(count) + " 条记录")
        << count;
  }
}

}  // namespace
}  // namespace quorvel
