#include "fetch/default_headers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

using testing::ScopedEnv;
using testing::ScopedTempDir;
using testing::write_file;

/// 26 made-up name=value pairs joined by "; ", with the trailing blank a browser copy leaves.
std::string long_cookie() {
  std::string cookie;
  for (char name = 'a'; name <= 'z'; ++name) {
    cookie +=
        std::string(1, name) + "_session_token=" + std::string(20, name) + "0123456789abcdef; ";
  }
  return cookie;
}

TEST(CookieFilePath, LiesInTheProgramsConfigurationFolder) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/config");
    ScopedEnv home("HOME", "/home/reader");
    EXPECT_EQ(cookie_file_path(), "/xdg/config/quorvel2ris/cookie");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", "/home/reader");
    EXPECT_EQ(cookie_file_path(), "/home/reader/.config/quorvel2ris/cookie");
  }
  {
    // A relative XDG_CONFIG_HOME is invalid and ignored.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", "/home/reader");
    EXPECT_EQ(cookie_file_path(), "/home/reader/.config/quorvel2ris/cookie");
  }
}

TEST(ReadCookieFile, RemovesOneTrailingLineEndAndKeepsEverythingElse) {
  const std::string cookie = long_cookie();
  ASSERT_GE(cookie.size(), 1084u);
  static const struct {
    const char* what;
    std::string content;
    std::optional<std::string> expected;
  } cases[] = {
      {"one pair", "sid=abc", "sid=abc"},
      {"line feed", "sid=abc\n", "sid=abc"},
      {"carriage return and line feed", "sid=abc\r\n", "sid=abc"},
      {"trailing blank", "sid=abc; ", "sid=abc; "},
      {"trailing blank before the line end", "sid=abc; \n", "sid=abc; "},
      {"blanks and tabs inside", "\tsid=a b;  x=y", "\tsid=a b;  x=y"},
      {"26 pairs, unshortened", cookie + "\n", cookie},
      {"empty file", "", std::nullopt},
      {"only a line end", "\n", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBFsid=abc\n", "sid=abc"},
      {"only a byte-order mark", "\xEF\xBB\xBF", std::nullopt},
      {"byte-order mark not at the start", "sid=\xEF\xBB\xBF", "sid=\xEF\xBB\xBF"},
      // Users paste the whole header line; its name would be sent twice.
      {"header name", "Cookie: sid=abc; \n", "sid=abc; "},
      {"header name in other case, no blank", "cookie:sid=abc", "sid=abc"},
      {"header name with a tab", "COOKIE:\tsid=abc", "sid=abc"},
      {"header name after a byte-order mark",
       "\xEF\xBB\xBF"
       "Cookie: sid=abc\n",
       "sid=abc"},
      {"header name alone", "Cookie: \n", std::nullopt},
      {"a cookie named like the header", "Cookies=1", "Cookies=1"},
      {"the name further on", "sid=abc; Cookie: x", "sid=abc; Cookie: x"},
  };
  ScopedTempDir dir;
  for (const auto& c : cases) {
    const auto file = dir.path() / "cookie";
    write_file(file, c.content);
    // Compared without printing: even made-up cookies stay out of test output.
    EXPECT_TRUE(read_cookie_file(file) == c.expected) << c.what;
  }
}

TEST(ReadCookieFile, GivesNothingForAMissingFile) {
  ScopedTempDir dir;
  EXPECT_EQ(read_cookie_file(dir.path() / "cookie"), std::nullopt);
  EXPECT_EQ(read_cookie_file(dir.path() / "missing-folder" / "cookie"), std::nullopt);
}

TEST(ReadCookieFile, FailsNamingTheFileButNotItsContent) {
  ScopedTempDir dir;
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  const auto two_lines = dir.path() / "two-lines";
  write_file(two_lines, "secret=first\nsecret=second\n");
  const std::filesystem::path endless = "/dev/zero";
  for (const auto& file : {folder, two_lines, endless}) {
    try {
      read_cookie_file(file);
      ADD_FAILURE() << "no failure for " << file;
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << file;
    }
  }
}

TEST(CookieFileWarning, WarnsWhenOthersCanReadTheFile) {
  using std::filesystem::perms;
  ScopedTempDir dir;
  const auto file = dir.path() / "cookie";
  const std::string readable = "the cookie file " + file.string() +
                               " is readable by other users; run chmod 600 " + file.string();
  static const struct {
    perms mode;
    bool warned;
  } cases[] = {
      {perms::owner_read | perms::owner_write, false},
      {perms::owner_read, false},
      {perms::owner_all, false},
      {perms::owner_read | perms::owner_write | perms::group_write | perms::others_write, false},
      {perms::owner_read | perms::owner_write | perms::group_read, true},
      {perms::owner_read | perms::owner_write | perms::others_read, true},
      {perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true},
  };
  write_file(file, "sid=abc\n");
  for (const auto& c : cases) {
    std::filesystem::permissions(file, c.mode);
    EXPECT_EQ(cookie_file_warning(file), c.warned ? std::optional(readable) : std::nullopt)
        << std::oct << static_cast<int>(c.mode);
  }
  EXPECT_EQ(cookie_file_warning(dir.path() / "missing"), std::nullopt);
}

TEST(DefaultHeaders, SendsTheBrowserIdentityAndTheCookieInOrder) {
  const HeaderMap with_cookie = default_headers("sid=abc; ");
  const HeaderMap expected{
      {"User-Agent",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/80.0.3987.122 Safari/537.36"},
      {"Connection", "keep-alive"},
      {"Cookie", "sid=abc; "},
  };
  EXPECT_TRUE(with_cookie == expected);

  const HeaderMap without_cookie = default_headers(std::nullopt);
  EXPECT_EQ(without_cookie, HeaderMap(expected.begin(), expected.begin() + 2));
}

}  // namespace
}  // namespace quorvel
