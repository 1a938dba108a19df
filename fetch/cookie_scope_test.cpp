/*
 * Checks cookie_may_go_to against a table of addresses, each with the answer expected. The rows
 * enter through the public function, so the splitting done by url_parts is tested together with
 * the host rules.
 */
#include "fetch/cookie_scope.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(CookieMayGoTo, TheCatalogueOverHttpsAndThisComputerOnly) {
  static const struct {
    std::string url;
    bool allowed;
  } cases[] = {
      // The catalogue and its subdomains, over https only.
      {"https://quorvel.example/subject/1/", true},
      {"https://book.quorvel.example/subject/1/", true},
      {"https://a.b.quorvel.example:8443/x", true},
      {"HTTPS://Book.Quorvel.Example/subject/1/", true},
      {"https://book.quorvel.example./subject/1/", true},
      {"http://book.quorvel.example/subject/1/", false},
      {"http://quorvel.example/", false},
      // Names that only look like it.
      {"https://evilquorvel.example/", false},
      {"https://quorvel.example.evil.test/", false},
      {"https://quorvel.examples/", false},
      {"https://example/", false},
      {"https://quorvel.example@evil.test/", false},
      {"https://evil.test/quorvel.example", false},
      {"https://evil.test/?q=.quorvel.example", false},
      {"https://evil.test#.quorvel.example", false},
      // This computer, over either scheme.
      {"http://127.0.0.1:8080/book", true},
      {"https://127.0.0.1/book", true},
      {"http://127.255.3.4/", true},
      {"http://localhost/", true},
      {"http://LOCALHOST:1/", true},
      {"http://[::1]:8080/", true},
      {"https://[::1]/", true},
      {"http://user@127.0.0.1/", true},
      // Other addresses.
      {"http://128.0.0.1/", false},
      {"http://10.0.0.1/", false},
      {"http://127.0.0.1.evil.test/", false},
      {"http://localhost.evil.test/", false},
      {"http://[::2]/", false},
      {"http://[::ffff:10.0.0.1]/", false},
      {"https://book.other.example/", false},
      {"http://127.0.0.1@evil.test/", false},
      // Nothing curl would fetch.
      {"ftp://127.0.0.1/", false},
      {"ftp://quorvel.example/", false},
      {"quorvel.example/subject/1/", false},
      {"", false},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the streamed address tells which row
  // failed, so one run shows all wrong rows.
  for (const auto& c : cases) EXPECT_EQ(cookie_may_go_to(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace quorvel
