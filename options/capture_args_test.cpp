#include "options/capture_args.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <variant>

#include "tests/support/option_cases.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::accepted_options;
using testing::OptionFiles;
using testing::refused_options;
using testing::ScopedTempDir;
using testing::write_file;

// Parses `args` as a front end does: the setup, or the words that refuse them.
std::variant<CaptureSetup, std::string> parse(const std::vector<std::string>& args,
                                              double timeout = default_timeout) {
  CLI::App app;
  const CaptureArgs capture_args(app, timeout);
  std::vector<const char*> argv{"program"};
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    return capture_args.setup();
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
    ASSERT_TRUE(std::holds_alternative<CaptureSetup>(parsed)) << shown << ": " << std::get<std::string>(parsed);
    const CaptureSetup& setup = std::get<CaptureSetup>(parsed);
    EXPECT_EQ(setup.ris_dir, c.ris_dir) << shown;
    EXPECT_EQ(setup.series, c.series) << shown;

    const HeaderMap configured;
    CaptureOptions base;
    base.headers = &configured;
    base.pause = std::chrono::milliseconds(3);
    const CaptureOptions options = setup.capture_options(base);
    EXPECT_EQ(options.timeout, c.timeout.value_or(front_end_default)) << shown;
    EXPECT_EQ(options.more_fields, c.more_fields) << shown;
    EXPECT_EQ(options.site, c.site) << shown;
    EXPECT_EQ(options.pause, std::chrono::milliseconds(3)) << shown;
    EXPECT_EQ(options.headers != &configured, c.cookie_read) << shown;
    if (c.cookie_read) {
      const bool sends_cookie = std::find(options.headers->begin(), options.headers->end(),
                                          std::pair<std::string, std::string>{"Cookie", OptionFiles::cookie}) !=
                                options.headers->end();
      EXPECT_TRUE(sends_cookie) << shown;
    }
  }
}

TEST(CaptureArgs, RefusalNeverShowsTheCookie) {
  ScopedTempDir dir;
  const std::string cookies = (dir.path() / "cookie.txt").string();
  write_file(cookies, "sid=secret-value\r\nck=secret-value\n");
  const auto parsed = parse({"--cookie-file", cookies});
  ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
  EXPECT_EQ(std::get<std::string>(parsed).find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quorvel
