/*
 * Follows a cookie from a configured file or pasted text into the request headers: where the file
 * lies, what is taken out of it, which input is refused and in what words, when its permissions
 * draw a warning, and where the cookie lands in the header list. Parsing is tested on
 * cookie_from_text directly and again through read_cookie_file, which adds checks of the file and
 * puts its name into the refusal. Tests that need files each make their own ScopedTempDir.
 */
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
  // Each pair is 54 bytes: 1 for the letter, 15 for "_session_token=", 20 repeated letters, 16
  // hexadecimal digits and 2 for "; ". The 26 pairs make 1404 bytes.
  std::string cookie;
  for (char name = 'a'; name <= 'z'; ++name) {
    cookie +=
        std::string(1, name) + "_session_token=" + std::string(20, name) + "0123456789abcdef; ";
  }
  return cookie;
}

TEST(CookieFilePath, LiesInTheProgramsConfigurationFolder) {
  {
    // Each case has a block of its own, so its ScopedEnv objects are destroyed before the next
    // case creates others for the same variables.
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
  // The rule is one line end, with \r\n counted as one, and no trimming: "sid=abc; \n" loses its
  // last byte and keeps the blank after the semicolon. A byte-order mark or header name is removed
  // only at the start, and "Cookies=1" stays whole because a colon must follow the name. Input
  // with nothing left after the removals gives std::nullopt rather than an empty string.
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

TEST(CookieFromText, TakesTheCookieLinesOutOfABrowsersRequestHeaders) {
  // In header form the blanks around a value are dropped, so "Cookie:  a=1 \t" gives "a=1", while
  // a cookie given alone keeps its trailing blank. An empty Cookie line means no cookie, not a
  // refusal. The longest case is 2 + 16382 = 16384 bytes, exactly max_cookie_bytes, which shows
  // that the header name is not counted.
  static const struct {
    const char* what;
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {"HTTP/1.1 form, as Firefox copies it",
       "GET /subject/1/ HTTP/2\r\nHost: book.example.org\r\nUser-Agent: Mozilla/5.0 (X11; Linux "
       "x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\nAccept: text/html,*/*;q=0.8\r\n"
       "Cookie: sid=made-up; lang=zh\r\nConnection: keep-alive\r\n",
       "sid=made-up; lang=zh"},
      {"HTTP/2 form with pseudo-headers, as Chrome copies it",
       ":authority: book.example.org\n:method: GET\n:path: /subject/1/\n:scheme: https\n"
       "accept: text/html\ncookie: sid=made-up; lang=zh\nuser-agent: Mozilla/5.0\n",
       "sid=made-up; lang=zh"},
      {"no request line, name in capitals", "Host: book.example.org\nCOOKIE:sid=x", "sid=x"},
      {"cookie in several lines", "cookie: a=1\nHost: h\ncookie: b=2\n", "a=1; b=2"},
      {"blank lines and blanks around", "\n\nGET / HTTP/1.1\nCookie:  a=1 \t\n\n", "a=1"},
      {"byte-order mark", "\xEF\xBB\xBFGET / HTTP/1.1\r\nCookie: a=1", "a=1"},
      {"empty Cookie line", "GET / HTTP/1.1\nCookie: \n", std::nullopt},
      {"longest cookie browsers send", "Host: h\nCookie: a=" + std::string(16382, 'x'),
       "a=" + std::string(16382, 'x')},
      // A cookie's name ends at its "=", so a colon further on is part of a value.
      {"one line with colons in values", "sid=a:b; t=12:30", "sid=a:b; t=12:30"},
  };
  for (const auto& c : cases) {
    // Compared without printing: even made-up cookies stay out of test output.
    EXPECT_TRUE(cookie_from_text(c.text) == c.expected) << c.what;
  }
}

TEST(CookieFromText, RefusesAnyOtherTextSayingWhyButNotWhatItHolds) {
  const std::string several =
      "it holds several lines that are not a browser's request headers; copy the value of the "
      "Cookie request header alone";
  const std::string no_cookie_line =
      "it holds a browser's request headers without a Cookie line; copy those of a book page's "
      "request while signed in";
  const std::string too_long =
      "the cookie is longer than 16 KiB, longer than browsers send; copy the value of the Cookie "
      "request header again";
  // "secret=" is 7 bytes, so 7 + 16377 = 16384, the longest cookie taken; two cases below append
  // one "x" to go over.
  const std::string secret_16k = "secret=" + std::string(16377, 'x');
  // Not static, unlike the other tables, because refusal refers to strings local to this run of
  // the test. The zero-byte case binds it to a temporary instead, whose life the braces extend to
  // that of the table. That case also passes the length 10, since a string built from the literal
  // alone would end at the zero byte.
  const struct {
    const char* what;
    std::string text;
    const std::string& refusal;
  } cases[] = {
      {"two lines of cookies", "secret=first\nsecret=second\n", several},
      {"headers and a stray line", "Cookie: secret=1\nsecret=2", several},
      {"headers without a Cookie line", "GET /subject/1/ HTTP/2\nHost: secret.example\n",
       no_cookie_line},
      {"another header's line alone", "User-Agent: secret/1.0", no_cookie_line},
      {"a request line alone", "GET /secret/ HTTP/2", no_cookie_line},
      {"one line over 16 KiB", secret_16k + "x", too_long},
      {"a million bytes on one line", "secret=" + std::string(1000000, 'x'), too_long},
      {"a Cookie line over 16 KiB", "Host: h\nCookie: " + secret_16k + "x\n", too_long},
      {"zero byte", std::string("secret=a\0b", 10), "it holds a zero byte, which no cookie holds"},
  };
  ASSERT_EQ(secret_16k.size(), max_cookie_bytes);
  // The limit is inclusive: a cookie of exactly max_cookie_bytes comes back unchanged.
  EXPECT_TRUE(cookie_from_text(secret_16k) == secret_16k);
  for (const auto& c : cases) {
    try {
      cookie_from_text(c.text);
      ADD_FAILURE() << "taken: " << c.what;
    } catch (const CookieError& e) {
      EXPECT_EQ(e.what(), c.refusal) << c.what;
      // Every input in the table contains "secret", so finding the word in the message means that
      // part of the input leaked into it.
      EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << c.what;
    }
  }
}

TEST(ReadCookieFile, GivesNothingForAMissingFile) {
  ScopedTempDir dir;
  EXPECT_EQ(read_cookie_file(dir.path() / "cookie"), std::nullopt);
  // Here the parent folder is missing too, which Windows reports with another error code than a
  // missing file; both must count as no cookie.
  EXPECT_EQ(read_cookie_file(dir.path() / "missing-folder" / "cookie"), std::nullopt);
}

TEST(ReadCookieFile, FailsNamingTheFileButNotItsContent) {
  ScopedTempDir dir;
  const auto folder = dir.path() / "folder";
  std::filesystem::create_directory(folder);
  const auto two_lines = dir.path() / "two-lines";
  write_file(two_lines, "secret=first\nsecret=second\n");
  // Wine reads Linux's /dev/zero as a file; Windows' devices are platform_tests'.
#ifdef _WIN32
  const std::filesystem::path endless = folder;
#else
  // This device never runs out of bytes, so a read without a bound or a check of the file's type
  // would not come back.
  const std::filesystem::path endless = "/dev/zero";
#endif
  const auto too_long = dir.path() / "too-long";
  // These 20008 bytes are well within the file limit of 1 MiB but over the cookie limit of 16 KiB,
  // so the refusal is cookie_from_text's.
  write_file(too_long, "secret=" + std::string(20000, 'x') + "\n");
  const auto too_large = dir.path() / "too-large";
  write_file(too_large, "Host: h\nsecret=" + std::string(max_cookie_file_bytes, 'x') + "\n");
  for (const auto& file : {folder, two_lines, endless, too_long, too_large}) {
    try {
      read_cookie_file(file);
      ADD_FAILURE() << "no failure for " << file;
    } catch (const CookieError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(file.string()), std::string::npos) << message;
      EXPECT_EQ(message.find("secret"), std::string::npos) << file;
    }
  }
}

TEST(ReadCookieFile, NeverWaitsOnWhatIsNoRegularFile) {
  using testing::NotAFile;
  ScopedTempDir dir;
  int made = 0;
  for (const auto& c : testing::not_a_file_cases()) {
    if (c.big) continue;
    const auto path = dir.path() / ("cookie-" + std::to_string(++made));
    // Named so that it lives through the read below; an unnamed temporary would be destroyed at
    // the end of this statement.
    const NotAFile not_a_file(path, c.kind);
    // A blocking open of a pipe would wait here for a writer that never comes.
    try {
      read_cookie_file(path);
      ADD_FAILURE() << "read " << c.name;
    } catch (const CookieError& error) {
      EXPECT_EQ(error.what(), "cannot use the cookie file " + path.string() +
                                  (c.kind == NotAFile::Kind::folder ? ": it is a folder"
                                                                    : ": it is not a regular file"))
          << c.name;
    }
  }
}

TEST(ReadCookieFile, TakesTheCookieOutOfSavedRequestHeaders) {
  ScopedTempDir dir;
  const auto file = dir.path() / "cookie";
  write_file(file, "GET /subject/1/ HTTP/2\r\nHost: book.example.org\r\ncookie: sid=made-up\r\n");
  EXPECT_TRUE(read_cookie_file(file) == std::optional<std::string>("sid=made-up"));
}

TEST(CookieFileWarning, WarnsWhenOthersCanReadTheFile) {
  using std::filesystem::perms;
  ScopedTempDir dir;
  const auto file = dir.path() / "cookie";
  const std::string readable = "the cookie file " + file.string() +
                               " is readable by other users; run chmod 600 " + file.string();
  // Only read permission for the group or others matters. Modes 0600, 0400 and 0700 draw no
  // warning, nor does 0622, which lets others write but not read; 0640, 0604 and 0644 do.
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
  // The trailing blank must reach the header as it stands: nothing may trim the cookie on this
  // last step.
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
  // Without a cookie the list is the first two entries of the expected one; there is no Cookie
  // entry with an empty value.
  EXPECT_EQ(without_cookie, HeaderMap(expected.begin(), expected.begin() + 2));
}

}  // namespace
}  // namespace quorvel
