#include "ui/window_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::ScopedTempDir;
using testing::write_file;

TEST(WindowOptions, TakeTheCommandLinesOptionsThatApply) {
  ScopedTempDir dir;
  const std::string folder = dir.path().string();
  const std::string cookies = (dir.path() / "cookie.txt").string();
  write_file(cookies, "sid=window-test\n");

  const struct {
    std::vector<std::string> args;
    std::string ris_dir;
    std::optional<std::string> series;
    double timeout;
    bool more_fields;
    bool cookie_read;
  } cases[] = {
      {{}, "", std::nullopt, default_timeout, false, false},
      {{"-o", folder}, dir.dir_prefix(), std::nullopt, default_timeout, false, false},
      {{"--output-dir", folder + "/"}, dir.dir_prefix(), std::nullopt, default_timeout, false, false},
      {{"-s", "科幻"}, "", "科幻", default_timeout, false, false},
      {{"--timeout", "12.5", "--more-fields"}, "", std::nullopt, 12.5, true, false},
      {{"--cookie-file", cookies}, "", std::nullopt, default_timeout, false, true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"quorvel2ris-gui"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string shown = ::testing::PrintToString(c.args);
    CaptureSetup setup;
    std::ostringstream out, err;
    ASSERT_EQ(parse_window_args(args, setup, out, err), std::nullopt) << shown << err.str();
    EXPECT_EQ(setup.ris_dir, c.ris_dir) << shown;
    EXPECT_EQ(setup.series, c.series) << shown;

    const CaptureOptions options = setup.capture_options();
    EXPECT_EQ(options.timeout, c.timeout) << shown;
    EXPECT_EQ(options.more_fields, c.more_fields) << shown;
    EXPECT_EQ(options.headers != nullptr, c.cookie_read) << shown;
    if (options.headers) {
      const bool sends_cookie = std::find(options.headers->begin(), options.headers->end(),
                                          std::pair<std::string, std::string>{"Cookie", "sid=window-test"}) !=
                                options.headers->end();
      EXPECT_TRUE(sends_cookie) << shown;
    }
  }
}

TEST(WindowOptions, WrongUsageEndsTheProgramWithStatusTwo) {
  ScopedTempDir dir;
  const std::string missing = (dir.path() / "missing").string();
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"-o", missing}, "missing"},
      {{"--cookie-file", missing}, "missing"},
      {{"--timeout", "0"}, "timeout"},
      {{"--timeout", "soon"}, "timeout"},
      {{"http://127.0.0.1/subject/1/"}, "127.0.0.1"},
      {{"--no-such-option"}, "--no-such-option"},
      // As the command line refuses them: a series name that would leave the folder or pass
      // the file name's 255 bytes, a time-out no clock can count down, a cookie file that is
      // no file of a cookie.
      {{"-s", "../x"}, "holds a path separator"},
      {{"-s", "a\\b"}, "holds a path separator"},
      {{"-s", std::string(252, 's')}, "at most 255 bytes, not 256"},
      {{"--timeout", "nan"}, "not nan"},
      {{"--timeout", "inf"}, "not inf"},
      {{"--cookie-file", dir.path().string()}, "it is a folder"},
      {{"--cookie-file", "/dev/zero"}, "larger than 64 MiB"},
      {{"--cookie-file", missing}, "the cookie file " + missing + " does not exist"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"quorvel2ris-gui"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string shown = ::testing::PrintToString(c.args);
    CaptureSetup setup;
    std::ostringstream out, err;
    EXPECT_EQ(parse_window_args(args, setup, out, err), 2) << shown;
    EXPECT_NE(err.str().find(c.said), std::string::npos) << shown << ": " << err.str();
  }
}

TEST(WindowOptions, HelpEndsTheProgramWithStatusZero) {
  CaptureSetup setup;
  std::ostringstream out, err;
  EXPECT_EQ(parse_window_args({"quorvel2ris-gui", "--help"}, setup, out, err), 0);
  for (const char* option : {"--output-dir", "--series", "--cookie-file", "--timeout", "--more-fields"})
    EXPECT_NE(out.str().find(option), std::string::npos) << option;
}

}  // namespace
}  // namespace quorvel
