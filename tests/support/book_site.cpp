/*
 * Serves a small set of book pages from a loopback HTTP server and keeps a note of what was asked
 * of it. The constructor registers the handlers and then starts the server; each handler records
 * its request before it fills in the answer. Handlers run on the server's threads while a test
 * reads the notes from its own, so the notes share one mutex. The free functions build the pages,
 * and the record expected for one of them, as plain strings.
 */
#include "tests/support/book_site.h"

#include <iconv.h>

#include <stdexcept>

#include "tests/support/temp_files.h"

namespace quorvel::testing {

std::string capture_book_record(const std::string& address) {
  // If the data file lacks the marker line, find() gives npos and insert() throws
  // std::out_of_range, so a changed file fails here and not as a puzzling mismatch later.
  std::string record = read_file(testdata("capture_book.ris"));
  // The address goes between the language and the catalogue, as the writer orders its lines.
  record.insert(record.find("DP  - Quorvel\n"), "UR  - " + address + "\n");
  return record;
}

// Neither argument is escaped, so a caller can put markup or entities into the page. The title "T"
// comes out as "T (Quorvel)".
std::string book_page(const std::string& title, const std::string& intro) {
  return "<html><head><title>" + title +
         " (Quorvel)</title></head><body>\n"
         "<div class=\"\" id=\"info\">\n"
         "<span class=\"pl\">出版社:</span> 测试出版社<br/>\n"
         "</div>\n"
         "<div class=\"indent\" id=\"link-report\"><div class=\"intro\"><p>" +
         intro + "</p></div></div>\n</body></html>\n";
}

// iconv's input, whichever the library takes: glibc's iconv() a char**, libiconv's (the Windows
// build's) a const char**.
struct IconvInput {
  char** bytes;
  operator char**() const { return bytes; }
  operator const char**() const { return const_cast<const char**>(bytes); }
};

std::string encoded(const std::string& utf8, const char* encoding) {
  const iconv_t converter = iconv_open(encoding, "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value is (iconv_t)-1
  if (converter == reinterpret_cast<iconv_t>(-1))
    throw std::runtime_error("no converter to " + std::string(encoding));
  // Room for four output bytes per input byte plus 16 to spare: the 3 bytes of "山" get 28.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t out_left = out.size();
  // iconv() advances both pointers and lowers both counts as it goes, so out_left ends as the
  // unused room.
  const std::size_t converted = iconv(converter, IconvInput{&in}, &in_left, &to, &out_left);
  // Closed before the result is looked at, so that the throw below does not leak the converter.
  iconv_close(converter);
  if (converted == static_cast<std::size_t>(-1))
    throw std::runtime_error("cannot convert to " + std::string(encoding));
  // Cuts off the unused tail: "山" is 2 bytes in GBK, so 28 - 26 leaves 2.
  out.resize(out.size() - out_left);
  return out;
}

std::string gbk_book_page(bool with_meta) {
  std::string page = book_page("一座山", "山水之间。");
  // Inserted while the page is still UTF-8; the tag is ASCII, which GBK keeps byte for byte.
  if (with_meta) page.insert(page.find("<title>"), "<meta charset=\"gb2312\">");
  return encoded(page, "GBK");
}

BookSite::BookSite() {
  auto& http = server_.server();
  // Read once and copied into the handler, which outlives this constructor's locals.
  const std::string capture_book_page = read_file(testdata("capture_book.html"));
  http.Get("/book",
           [this, capture_book_page](const httplib::Request& request, httplib::Response& response) {
             record(request);
             response.set_content(capture_book_page, "text/html; charset=utf-8");
           });
  http.Get("/other", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content(book_page("球状闪电", "球状闪电的故事。"), "text/html; charset=utf-8");
  });
  http.Get("/login", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content("<html><head><title>登录</title></head><body><form></form></body></html>",
                         "text/html; charset=utf-8");
  });
  http.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.status = 404;
    response.set_content("<html><head><title>not here</title></head></html>", "text/html");
  });
  // The catalogue sends an ISBN's address on to the book's page.
  http.Get("/isbn/9787536692930/",
           [this](const httplib::Request& request, httplib::Response& response) {
             record(request);
             // A client that follows this makes a second request, so paths() then holds both
             // addresses and requests() has gone up by two.
             response.set_redirect("/book");
           });
  http.Get("/titled", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content(
        book_page(request.get_param_value("title"), request.get_param_value("intro")),
        "text/html; charset=utf-8");
  });
  http.Get("/gbk", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content(gbk_book_page(false), "text/html; charset=GBK");
  });
  http.Get("/gbk-meta", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content(gbk_book_page(true), "text/html");
  });
  // Started last, since the handlers must be in place before the server's thread begins to read
  // them.
  server_.start();
}

// One lock covers all three fields, so the headers, the path list and the count move on together.
// The path comes without its query: /titled?title=T is noted as "/titled".
void BookSite::record(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  last_headers_ = request.headers;
  paths_.push_back(request.path);
  ++requests_;
}

std::string BookSite::last_header(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // httplib compares header names without regard to case, so "cookie" finds "Cookie".
  const auto found = last_headers_.find(name);
  return found == last_headers_.end() ? "(none)" : found->second;
}

std::vector<std::string> BookSite::paths() const {
  std::lock_guard lock(mutex_);
  return paths_;
}

int BookSite::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace quorvel::testing
