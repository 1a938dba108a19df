#include "fetch/url_split.h"

#include <gtest/gtest.h>

#include "fetch/url_parts.h"

namespace quorvel {
namespace {

TEST(SplitHttpUrl, ReadsTheHostPortAndTargetAsLibcurlDoes) {
  static const struct {
    const char* url;
    const char* host;  // nullptr: not an address to fetch
    int port;
    const char* target;
  } cases[] = {
      {"https://book.quorvel.example/subject/1/", "book.quorvel.example", 443, "/subject/1/"},
      {"HTTP://Book.Quorvel.Example", "book.quorvel.example", 80, "/"},
      {"http://127.0.0.1:8080/book?q=1#top", "127.0.0.1", 8080, "/book?q=1"},
      {"http://host?q", "host", 80, "/?q"},
      {"http://host:/x", "host", 80, "/x"},
      // Whatever follows the authority's end is never the host.
      {"https://evil.test#.quorvel.example", "evil.test", 443, "/"},
      {"https://evil.test?.quorvel.example", "evil.test", 443, "/?.quorvel.example"},
      {"https://evil.test/.quorvel.example", "evil.test", 443, "/.quorvel.example"},
      // The user info is not the host, whatever it looks like.
      {"https://quorvel.example@evil.test/", "evil.test", 443, "/"},
      {"http://user:secret@127.0.0.1/", "127.0.0.1", 80, "/"},
      {"http://evil.test\\@quorvel.example/", "quorvel.example", 80, "/"},
      {"http://[::1]:8080/", "[::1]", 8080, "/"},
      {"https://[::1]/", "[::1]", 443, "/"},
      {"http://[::FFFF:10.0.0.1]/", "[::ffff:10.0.0.1]", 80, "/"},
      {"https://book.quorvel.example./x", "book.quorvel.example.", 443, "/x"},
      {"ftp://127.0.0.1/", nullptr, 0, ""},
      {"quorvel.example/subject/1/", nullptr, 0, ""},
      {"http:///path", nullptr, 0, ""},
      {"http://host:99999/", nullptr, 0, ""},
      {"http://host:0/", nullptr, 0, ""},
      {"http://host:8x/", nullptr, 0, ""},
      {"http://a@b@127.0.0.1/", nullptr, 0, ""},
      {"http://[::1/", nullptr, 0, ""},
      {"http://[::1]x/", nullptr, 0, ""},
      {"http://[evil.test]/", nullptr, 0, ""},
      {"http://ev%69l.test/", nullptr, 0, ""},
  };
  for (const auto& c : cases) {
    const std::optional<SplitUrl> split = split_http_url(c.url);
    if (c.host == nullptr) {
      EXPECT_FALSE(split) << c.url;
      continue;
    }
    ASSERT_TRUE(split) << c.url;
    EXPECT_EQ(split->host, c.host) << c.url;
    EXPECT_EQ(split->port, c.port) << c.url;
    EXPECT_EQ(split->target, c.target) << c.url;
    // On Linux the same host as libcurl's reading; on Windows url_parts is this reading.
    EXPECT_EQ(url_parts(c.url).host, c.host) << c.url;
  }
}

}  // namespace
}  // namespace quorvel
