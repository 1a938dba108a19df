#include "options/capture_args.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <variant>

#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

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

std::string repeated(std::string_view text, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += text;
  return result;
}

TEST(CaptureArgs, RefuseWhatNoCaptureCouldUseAndSayWhy) {
  ScopedTempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const std::string two_lines = (dir.path() / "two-lines").string();
  write_file(two_lines, "sid=1\nsid=2\n");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"-o", missing}, missing},
      {{"-o", two_lines}, two_lines},
      {{"-s", "../x"}, "holds a path separator; use -o DIR"},
      {{"-s", ""}, "the series name is empty"},
      {{"-s", "\n"}, "the series name is empty"},
      {{"-s", "a\\b"}, "holds a path separator"},
      {{"--series", "/etc/passwd"}, "holds a path separator"},
      {{"-s", std::string(252, 's')}, "at most 255 bytes, not 256"},
      {{"-s", repeated("书", 84)}, "at most 255 bytes, not 256"},  // bytes are counted, not characters
      {{"--timeout", "0"}, "must be a positive number of seconds, not 0"},
      {{"--timeout", "-1"}, "not -1"},
      {{"--timeout", "soon"}, "not soon"},
      {{"--timeout", "5s"}, "not 5s"},
      {{"--timeout", "nan"}, "not nan"},
      {{"--timeout", "inf"}, "not inf"},
      {{"--timeout", "1e400"}, "not 1e400"},
      {{"--cookie-file", missing}, "the cookie file " + missing + " does not exist"},
      {{"--cookie-file", dir.path().string()}, "it is a folder"},
      {{"--cookie-file", "/dev/zero"}, "it is larger than 64 MiB"},
      {{"--cookie-file", two_lines}, "the cookie must be a single line"},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const auto parsed = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << shown;
    EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos)
        << shown << ": " << std::get<std::string>(parsed);
  }
}

TEST(CaptureArgs, TurnIntoTheCapturesSettings) {
  ScopedTempDir dir;
  const std::string folder = dir.path().string();
  const std::string cookies = (dir.path() / "cookie.txt").string();
  write_file(cookies, "sid=shared-test\n");
  const struct {
    std::vector<std::string> args;
    std::string ris_dir;
    std::optional<std::string> series;
    double timeout;
    bool more_fields;
    bool cookie_read;
  } cases[] = {
      {{}, "", std::nullopt, 7.5, false, false},
      {{"-o", folder}, dir.dir_prefix(), std::nullopt, 7.5, false, false},
      {{"--output-dir", folder + "/"}, dir.dir_prefix(), std::nullopt, 7.5, false, false},
      {{"-s", "科幻"}, "", "科幻", 7.5, false, false},
      // Just fits: 251 bytes and ".ris"; the line feed never reaches the file name.
      {{"-s", std::string(251, 's')}, "", std::string(251, 's'), 7.5, false, false},
      {{"-s", std::string(251, 's') + "\n"}, "", std::string(251, 's') + "\n", 7.5, false, false},
      {{"--timeout", "0.25", "--more-fields"}, "", std::nullopt, 0.25, true, false},
      {{"--cookie-file", cookies}, "", std::nullopt, 7.5, false, true},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const auto parsed = parse(c.args, 7.5);
    ASSERT_TRUE(std::holds_alternative<CaptureSetup>(parsed)) << shown << ": " << std::get<std::string>(parsed);
    const CaptureSetup& setup = std::get<CaptureSetup>(parsed);
    EXPECT_EQ(setup.ris_dir, c.ris_dir) << shown;
    EXPECT_EQ(setup.series, c.series) << shown;

    const HeaderMap configured;
    CaptureOptions base;
    base.headers = &configured;
    base.pause = std::chrono::milliseconds(3);
    const CaptureOptions options = setup.capture_options(base);
    EXPECT_EQ(options.timeout, c.timeout) << shown;
    EXPECT_EQ(options.more_fields, c.more_fields) << shown;
    EXPECT_EQ(options.pause, std::chrono::milliseconds(3)) << shown;
    EXPECT_EQ(options.headers != &configured, c.cookie_read) << shown;
    if (c.cookie_read) {
      const bool sends_cookie = std::find(options.headers->begin(), options.headers->end(),
                                          std::pair<std::string, std::string>{"Cookie", "sid=shared-test"}) !=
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
