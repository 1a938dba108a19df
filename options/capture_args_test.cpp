/*
 * Feeds command lines to CaptureArgs and checks what comes back: the CaptureSettings they give, or
 * the words that refuse them. The parse helper folds both outcomes into one variant, so a test
 * asserts which alternative it holds before looking inside. Two tests walk shared tables of
 * refused and accepted options, built from an OptionFiles that stays alive through the loop. The
 * other two write their own cookie files to check the permission warnings and what a refusal may
 * reveal.
 */
#include "options/capture_args.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>
#include <variant>

#include "platform/platform.h"
#include "tests/support/option_cases.h"
#include "tests/support/option_settings.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::accepted_options;
using testing::OptionFiles;
using testing::refused_options;
using testing::ScopedTempDir;
using testing::write_file;

// Parses `args` as a front end does: the settings, or the words that refuse them.
std::variant<CaptureSettings, std::string> parse(const std::vector<std::string>& args,
                                                 double timeout = default_timeout) {
  CLI::App app;
  const CaptureArgs capture_args(app, timeout);
  // CLI11 takes argv[0] as the program's name, so the first real option must come second. The
  // pointers borrow from `args`, which outlives the parse.
  std::vector<const char*> argv{"program"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    // settings() belongs inside the try too: a value can parse and still be refused here, with
    // UsageError instead of CLI::ParseError.
    return capture_args.settings();
  } catch (const CLI::ParseError& e) {
    return std::string(e.what());
  } catch (const UsageError& e) {
    return std::string(e.what());
  }
}

TEST(CaptureArgs, RefuseWhatNoCaptureCouldUseAndSayWhy) {
  const OptionFiles files;
  for (const auto& c : refused_options(files)) {
    const std::string shown = ::testing::PrintToString(c.args);
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << shown;
    EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos)
        << shown << ": " << std::get<std::string>(parsed);
  }
}

TEST(CaptureArgs, TurnIntoTheCapturesSettings) {
  const OptionFiles files;
  // Not the usual default, to tell the one the front end gives from any other.
  constexpr double front_end_default = 7.5;
  for (const auto& c : accepted_options(files)) {
    const std::string shown = ::testing::PrintToString(c.args);
    const auto parsed = parse(c.args, front_end_default);
    // The streamed std::get is evaluated only when the assertion fails, and then the variant does
    // hold the string.
    ASSERT_TRUE(std::holds_alternative<CaptureSettings>(parsed))
        << shown << ": " << std::get<std::string>(parsed);
    testing::expect_settings_of(c, std::get<CaptureSettings>(parsed), front_end_default);
  }
}

TEST(CaptureArgs, WarnOfACookieFileOthersCanRead) {
  using std::filesystem::perms;
  ScopedTempDir dir;
  // Makes quorvel2ris/cookie in the temporary folder the configured cookie file, so the result
  // does not depend on the user's own.
  testing::ScopedEnv xdg("XDG_CONFIG_HOME", platform::utf8_of(dir.path()).c_str());
  std::filesystem::create_directory(dir.path() / "quorvel2ris");
  const std::filesystem::path configured = dir.path() / "quorvel2ris" / "cookie";
  const std::filesystem::path given = dir.path() / "given";
  write_file(configured, "sid=a\n");
  write_file(given, "sid=b\n");
  const auto readable = [](const std::filesystem::path& file) {
    return "the cookie file " + file.string() + " is readable by other users; run chmod 600 " +
           file.string();
  };
  const perms private_mode = perms::owner_read | perms::owner_write;
  const perms shared_mode = private_mode | perms::group_read;
  // The two files have opposite modes in each case, so a warning taken from the wrong file shows
  // up: with a private given file and a shared configured one, none is expected.
  const struct {
    const char* what;
    std::vector<std::string> args;
    perms configured_mode;
    perms given_mode;
    std::optional<std::string> warning;
  } cases[] = {
      {"configured, private", {}, private_mode, shared_mode, std::nullopt},
      {"configured, shared", {}, shared_mode, private_mode, readable(configured)},
      {"given, private",
       {"--cookie-file", given.string()},
       shared_mode,
       private_mode,
       std::nullopt},
      {"given, shared",
       {"--cookie-file", given.string()},
       private_mode,
       shared_mode,
       readable(given)},
  };
  for (const auto& c : cases) {
    // permissions() replaces the whole mode by default, so nothing carries over from the case
    // before.
    std::filesystem::permissions(configured, c.configured_mode);
    std::filesystem::permissions(given, c.given_mode);
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<CaptureSettings>(parsed)) << c.what;
    const std::vector<std::string> told = std::get<CaptureSettings>(parsed).cookie_warnings;
    EXPECT_EQ(told, c.warning ? std::vector{*c.warning} : std::vector<std::string>{}) << c.what;
  }
}

TEST(CaptureArgs, RefusalNeverShowsTheCookie) {
  ScopedTempDir dir;
  const std::string cookies = (dir.path() / "cookie.txt").string();
  // The value stands on both lines, so a message that quotes either one, even cut short after
  // "secret", fails the test.
  write_file(cookies, "sid=secret-value\r\nck=secret-value\n");
  const auto parsed = parse({"--cookie-file", cookies});
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
