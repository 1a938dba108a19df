// libcurl, loaded the first time a page is fetched rather than when the program starts: mapping
// it and the thirty-odd libraries it depends on costs more than a whole saved-page capture.
#pragma once

#include <curl/curl.h>

namespace quorvel {

// The libcurl functions the fetch uses, each by its name without the "curl_" prefix.
// clang-format reflows this list differently on every run, so it is left alone.
// clang-format off
#define QUORVEL_CURL_FUNCTIONS(X)                                                          \
  X(global_init)                                                                           \
  X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror)            \
  X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle)                \
  X(multi_perform) X(multi_poll) X(multi_wakeup) X(multi_info_read) X(multi_strerror)      \
  X(slist_append) X(slist_free_all)                                                        \
  X(url) X(url_set) X(url_get) X(url_cleanup) X(url_strerror) X(free)
// clang-format on

struct CurlLibrary {
// NOLINTNEXTLINE(bugprone-macro-parentheses): `name` names a member, it is no expression
#define QUORVEL_CURL_MEMBER(name) decltype(&::curl_##name) name = nullptr;
  QUORVEL_CURL_FUNCTIONS(QUORVEL_CURL_MEMBER)
#undef QUORVEL_CURL_MEMBER
};

/// The library, loaded and initialised once. Throws FetchError when it cannot be.
const CurlLibrary& curl();

}  // namespace quorvel
