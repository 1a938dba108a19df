#include "tests/support/book_site.h"

#include "tests/support/temp_files.h"

namespace quorvel::testing {

std::string book_page(const std::string& title, const std::string& intro) {
  return "<html><head><title>" + title +
         " (Quorvel)</title></head><body>\n"
         "<div class=\"\" id=\"info\">\n"
         "<span class=\"pl\">出版社:</span> 测试出版社<br/>\n"
         "</div>\n"
         "<div class=\"indent\" id=\"link-report\"><div class=\"intro\"><p>" +
         intro + "</p></div></div>\n</body></html>\n";
}

BookSite::BookSite() {
  auto& http = server_.server();
  const std::string capture_book_page = read_file(testdata("capture_book.html"));
  http.Get("/book", [this, capture_book_page](const httplib::Request& request, httplib::Response& response) {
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
  http.Get("/isbn/9787536692930/", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_redirect("/book");
  });
  http.Get("/titled", [this](const httplib::Request& request, httplib::Response& response) {
    record(request);
    response.set_content(book_page(request.get_param_value("title"), request.get_param_value("intro")),
                         "text/html; charset=utf-8");
  });
  server_.start();
}

void BookSite::record(const httplib::Request& request) {
  std::lock_guard lock(mutex_);
  last_headers_ = request.headers;
  paths_.push_back(request.path);
  ++requests_;
}

std::string BookSite::last_header(const std::string& name) const {
  std::lock_guard lock(mutex_);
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
