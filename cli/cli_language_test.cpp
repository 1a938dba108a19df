// The command line as a user starts it, in the language the user's locale chooses: Chinese
// under zh_CN.UTF-8, English under C, and English whenever LANGUAGE or LC_MESSAGES ask for it.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <string>

#include "tests/support/program_run.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::ProgramRun;
using testing::run_program;
using testing::ScopedTempDir;
using testing::shell_quoted;

// The variables that choose the messages' language, each set so that the caller's own do not
// take part.
std::string locale_settings(const std::string& lang, const std::string& language = "",
                            const std::string& lc_messages = "") {
  return "LANG=" + lang + " LANGUAGE=" + language + " LC_ALL= LC_MESSAGES=" + lc_messages + " ";
}

bool have_chinese_locale() {
  const locale_t chinese = ::newlocale(LC_MESSAGES_MASK, "zh_CN.UTF-8", locale_t{});
  if (chinese == locale_t{}) return false;
  ::freelocale(chinese);
  return true;
}

class CliLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(have_chinese_locale())
        << "the zh_CN.UTF-8 locale is missing: run scripts/install-deps";
    testing::write_file(not_a_book,
                        "<html><head><title>登录</title></head><body>请先登录</body></html>");
  }

  // Standard output and error of the program with `arguments`, run with the `settings`.
  static ProgramRun run(const std::string& settings, const std::string& arguments) {
    return run_program(settings + shell_quoted(QUORVEL_CLI_PROGRAM) + " " + arguments + " 2>&1");
  }

  ScopedTempDir dir;
  const std::filesystem::path not_a_book = dir.path() / "sign-in.html";
};

TEST_F(CliLanguageTest, SpeaksTheLanguageTheLocaleChooses) {
  const std::string chinese = locale_settings("zh_CN.UTF-8");
  const std::string english = locale_settings("C");
  const std::string out_dir = " -o " + shell_quoted(dir.path().string());
  const std::string page = " --html " + shell_quoted(not_a_book.string());
  const std::string missing_page = " --html " + shell_quoted((dir.path() / "nope.html").string());
  const struct {
    std::string settings;
    std::string arguments;
    int status;
    std::string expected;  // a part of the output
  } cases[] = {
      {chinese, "--help", 0, "用法: quorvel2ris [选项] [ADDRESS...]"},
      {chinese, "--help", 0, "显示此帮助信息并退出"},
      {chinese, "--help", 0, "\n选项:\n"},
      {chinese, "--help", 0, "要抓取的图书页面地址或 ISBN"},
      {chinese, "--help", 0, "退出状态：0 表示全部抓取成功，1 表示有抓取失败，2 表示用法有误。"},
      {chinese, out_dir + page, 1,
       "页面上没有图书信息，未写入任何内容。请确认该地址是书目网站的图书页面"},
      {chinese, out_dir + missing_page, 1, "无法读取保存的页面："},
      {chinese, "--timeout 0 9787208112025", 2, "超时时间必须是正的秒数，而不是 0（参见 --help）"},
      {chinese, out_dir, 2,
       "quorvel2ris: 没有要抓取的内容：请给出 ADDRESS、--input 或 --html（参见 --help）\n"},
      {chinese, "978720811202", 1,
       "quorvel2ris: 978720811202: “978720811202”不是有效的 ISBN：它有 12 位数字"},
      {english, "--help", 0, "Usage: quorvel2ris [OPTIONS] [ADDRESS...]"},
      {english, "--help", 0, "Print this help message and exit"},
      {english, "--help", 0, "Exit status: 0 all captured, 1 some capture failed, 2 wrong usage."},
      {english, out_dir + page, 1, "the page shows no book information; nothing was written."},
      {english, out_dir + missing_page, 1, "cannot read the saved page: "},
      {english, "--timeout 0 9787208112025", 2,
       "the time-out must be a positive number of seconds, not 0 (see --help)"},
      // A reader of Chinese who wants the English messages says so in either of the usual ways.
      {locale_settings("zh_CN.UTF-8", "en"), "--help", 0,
       "Usage: quorvel2ris [OPTIONS] [ADDRESS...]"},
      {locale_settings("zh_CN.UTF-8", "", "C"), out_dir + page, 1,
       "the page shows no book information"},
      // LANGUAGE names the languages to prefer once a locale is chosen, never in place of one.
      {locale_settings("C", "zh_CN"), "--help", 0, "Usage: quorvel2ris [OPTIONS]"},
  };
  for (const auto& c : cases) {
    const ProgramRun result = run(c.settings, c.arguments);
    EXPECT_EQ(result.status, c.status) << c.settings << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.expected), std::string::npos)
        << c.settings << c.arguments << "\nexpected: " << c.expected << "\nin: " << result.output;
  }
}

// Only the messages follow the locale: the capture itself, its record and the numbers it reads
// are the same in every language.
TEST_F(CliLanguageTest, RecordIsTheSameInEveryLanguage) {
  const std::filesystem::path book = testing::testdata("capture_book.html");
  for (const std::string& settings : {locale_settings("C"), locale_settings("zh_CN.UTF-8")}) {
    const ScopedTempDir out;
    const ProgramRun result =
        run(settings, "--timeout 2.5 -o " + shell_quoted(out.path().string()) + " --html " +
                          shell_quoted(book.string()));
    ASSERT_EQ(result.status, 0) << settings << "\n" << result.output;
    EXPECT_EQ(testing::read_file(out.path() / u8"三体.ris"),
              testing::read_file(testing::testdata("capture_book.ris")))
        << settings;
  }
}

}  // namespace
}  // namespace quorvel
