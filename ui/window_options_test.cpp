/*
 * Runs parse_window_args() on argument lists and checks the exit status, the parsed values and the
 * text written. start_window() puts the program's name first and collects both streams, so a test
 * supplies just the options. Accepted and refused cases come from the shared test support, with
 * cases of the window's own added here. No translation is passed, so the texts are the English
 * sources.
 */
#include "ui/window_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/option_cases.h"
#include "tests/support/option_settings.h"

namespace quorvel {
namespace {

using testing::accepted_options;
using testing::OptionFiles;
using testing::refused_options;

/// What parse_window_args makes of the window program started with `options`.
struct WindowStart {
  std::optional<int> status;  // the exit status, or none when the window opens
  WindowArgs window;
  CaptureSettings settings;
  std::string out;
  std::string err;
};

WindowStart start_window(const std::vector<std::string>& options) {
  std::vector<std::string> args{"quorvel2ris-gui"};
  args.insert(args.end(), options.begin(), options.end());
  WindowStart start;
  std::ostringstream out, err;
  start.status = parse_window_args(args, start.window, out, err);
  // When a status was returned, parsing ended before the settings were assigned, and this copy
  // holds the defaults.
  start.settings = start.window.settings;
  start.out = out.str();
  start.err = err.str();
  return start;
}

TEST(WindowOptions, TakeTheCommandLinesOptionsThatApply) {
  const OptionFiles files;
  for (const auto& c : accepted_options(files)) {
    const std::string shown = ::testing::PrintToString(c.args);
    const WindowStart start = start_window(c.args);
    // Fatal, since the settings say nothing about the options if parsing ended early.
    ASSERT_EQ(start.status, std::nullopt) << shown << start.err;
    testing::expect_settings_of(c, start.settings, default_timeout);
  }
}

// What the command line refuses, and an option the window does not know.
TEST(WindowOptions, WrongUsageEndsTheProgramWithStatusTwo) {
  const OptionFiles files;
  std::vector<testing::RefusedOptions> cases = refused_options(files);
  cases.push_back({{"--no-such-option"}, "--no-such-option"});
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const WindowStart start = start_window(c.args);
    EXPECT_EQ(start.status, 2) << shown;
    EXPECT_NE(start.err.find(c.says), std::string::npos) << shown << ": " << start.err;
    // rfind() from position 0 can match at the start alone, so this is a test for the prefix.
    EXPECT_EQ(start.err.rfind("quorvel2ris-gui: ", 0), 0u) << shown << ": " << start.err;
    // The message is a single line: its first newline is its last character. For an empty text
    // both sides would wrap to the same value, but the prefix check above already fails then.
    EXPECT_EQ(start.err.find('\n'), start.err.size() - 1) << shown << ": " << start.err;
  }
}

TEST(WindowOptions, AddressesAreKeptInTheirOrderWithTheCookieFileNamed) {
  const OptionFiles files;
  // In the last row options stand between the addresses: "3" goes to --timeout, and the two
  // addresses keep their order.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> addresses;
    bool cookie_file_named;
  } cases[] = {
      {{}, {}, false},
      {{"http://127.0.0.1/b/", "https://book.quorvel.example/subject/1/"},
       {"http://127.0.0.1/b/", "https://book.quorvel.example/subject/1/"},
       false},
      {{"--cookie-file", files.cookies, "http://127.0.0.1/a/", "--timeout", "3",
        "http://127.0.0.1/b/"},
       {"http://127.0.0.1/a/", "http://127.0.0.1/b/"},
       true},
  };
  for (const auto& c : cases) {
    const std::string shown = ::testing::PrintToString(c.args);
    const WindowStart start = start_window(c.args);
    ASSERT_EQ(start.status, std::nullopt) << shown << start.err;
    EXPECT_EQ(start.window.addresses, c.addresses) << shown;
    EXPECT_EQ(start.window.cookie_file, c.cookie_file_named ? files.cookies : std::string())
        << shown;
  }
}

TEST(WindowOptions, HelpEndsTheProgramWithStatusZero) {
  const WindowStart start = start_window({"--help"});
  EXPECT_EQ(start.status, 0);
  for (const char* option : {"--output-dir", "--series", "--cookie-file", "--timeout",
                             "--core-fields", "--more-fields", "--site", "ADDRESS"})
    EXPECT_NE(start.out.find(option), std::string::npos) << option;
  // The window takes the folder it remembers when -o names none.
  EXPECT_NE(start.out.find("default: the folder last chosen in the window, else the working "
                           "folder"),
            std::string::npos)
      << start.out;
  // The description set in parse_window_args() must replace the option's former one, not appear
  // beside it.
  EXPECT_EQ(start.out.find("default: the working folder"), std::string::npos) << start.out;
}

}  // namespace
}  // namespace quorvel
