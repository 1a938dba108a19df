#include "fetch/url_resolve.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ResolveReference, FollowsTheExamplesOfRfc3986) {
  // RFC 3986, sections 5.4.1 and 5.4.2, against its base address.
  const std::string base = "http://a/b/c/d;p?q";
  static const struct {
    const char* reference;
    const char* expected;
  } cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"http:g", "http:g"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_reference(base, c.reference), c.expected) << c.reference;
  }
}

TEST(ResolveReference, TakesRedirectsAsSitesSendThem) {
  static const struct {
    const char* base;
    const char* reference;
    const char* expected;
  } cases[] = {
      // The catalogue sends a book's ISBN address on to the book's page, on another host.
      {"https://quorvel.example/isbn/9787536692930/", "https://book.quorvel.example/subject/1/",
       "https://book.quorvel.example/subject/1/"},
      {"https://quorvel.example/isbn/1/", "//book.quorvel.example/subject/1/",
       "https://book.quorvel.example/subject/1/"},
      {"http://127.0.0.1:8080", "book", "http://127.0.0.1:8080/book"},
      {"http://127.0.0.1:8080/a?x=1", "?y=2", "http://127.0.0.1:8080/a?y=2"},
      {"http://[::1]:80/a/b", "../c", "http://[::1]:80/c"},
      // Blanks around the value are no part of it; those inside, and bytes past ASCII, are
      // percent-encoded.
      {"http://127.0.0.1/", "  /a book\t", "http://127.0.0.1/a%20book"},
      {"http://127.0.0.1/", "/书", "http://127.0.0.1/%E4%B9%A6"},
      {"http://127.0.0.1/a", "FTP://127.0.0.1/b", "FTP://127.0.0.1/b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_reference(c.base, c.reference), c.expected) << c.base << " " << c.reference;
  }
}

}  // namespace
}  // namespace quorvel
