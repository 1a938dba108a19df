/*
 * Opens the HTTP client library at run time, fills a table of function pointers from it and
 * initialises curl. Callers reach the table through curl(), whose first call does this work.
 */
#include "fetch/curl_library.h"

#include <string>

#include "fetch/page_fetch.h"
#include "platform/platform.h"
#include "text/translation.h"

namespace quorvel {
namespace {

CurlLibrary load_curl() {
  // Never closed: curl's global state lives as long as the program.
  void* library = nullptr;
  try {
    library = platform::open_shared_library(platform::http_client_library());
  } catch (const std::runtime_error& e) {
    throw FetchError(message("cannot load the HTTP client library: {0}", {e.what()}));
  }
  CurlLibrary curl;
// For easy_init this looks up "curl_easy_init" and casts it to the member's own type, so a
// function added to QUORVEL_CURL_FUNCTIONS is declared and loaded alike.
#define QUORVEL_CURL_LOAD(name)                                                        \
  curl.name = reinterpret_cast<decltype(curl.name)>(                                   \
      platform::shared_library_symbol(library, "curl_" #name));                        \
  if (curl.name == nullptr) {                                                          \
    throw FetchError(                                                                  \
        message("the HTTP client library is too old: it lacks {0}", {"curl_" #name})); \
  }
  // Must come before global_init, which is itself called through the table.
  QUORVEL_CURL_FUNCTIONS(QUORVEL_CURL_LOAD)
#undef QUORVEL_CURL_LOAD
  if (const CURLcode code = curl.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    throw FetchError(message("cannot start the HTTP client: {0}", {curl.easy_strerror(code)}));
  }
  return curl;
}

}  // namespace

// The static is set once even when threads race; if load_curl throws, it stays unset and the next
// call tries again.
const CurlLibrary& curl() {
  static const CurlLibrary library = load_curl();
  return library;
}

}  // namespace quorvel
