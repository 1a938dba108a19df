// A stand-in for the catalogue site on a loopback port, serving a few book pages.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_server.h"

namespace quorvel::testing {

/// Routes:
///   /book     tests/testdata/capture_book.html (三体; its record is capture_book_record())
///   /other    a smaller book page titled 球状闪电
///   /login    a page without book information
///   /missing  status 404
///   /isbn/9787536692930/  a redirect to /book, as the catalogue answers an ISBN
///   /titled?title=T&intro=I   a book page whose title element holds T and whose introduction
///             holds one paragraph I (both inserted raw)
///   /gbk      gbk_book_page() in GBK, declared so in the Content-Type header
///   /gbk-meta the same declared in a <meta> only
class BookSite {
 public:
  BookSite();

  std::string url(const std::string& path) const { return server_.url(path); }
  /// The value of `name` in the last request's headers, or "(none)".
  std::string last_header(const std::string& name) const;
  int requests() const;
  /// The path of every request so far, in order.
  std::vector<std::string> paths() const;

 private:
  void record(const httplib::Request& request);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  httplib::Headers last_headers_;
  std::vector<std::string> paths_;
  int requests_ = 0;
};

/// The record a capture of /book from `address` writes: tests/testdata/capture_book.ris (the
/// record of the saved page, which names no address of its own) with the line "UR  - address".
std::string capture_book_record(const std::string& address);

/// A page in the site's markup with the given title text and introduction paragraph.
std::string book_page(const std::string& title, const std::string& intro);

/// book_page("一座山", "山水之间。"), as the site would have served it in GBK, a <meta> declaring
/// it when `with_meta`.
std::string gbk_book_page(bool with_meta);

/// `utf8` in `encoding`; for test pages in other encodings.
std::string encoded(const std::string& utf8, const char* encoding);

}  // namespace quorvel::testing
