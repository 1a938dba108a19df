#include "fetch/url_parts.h"

#include <memory>

#include "fetch/curl_library.h"
#include "fetch/page_fetch.h"
#include "text/ascii.h"
#include "text/translation.h"

namespace quorvel {

namespace {

struct UrlCleanup {
  void operator()(CURLU* parsed) const { curl().url_cleanup(parsed); }
};

std::string part_of(CURLU* parsed, CURLUPart part) {
  char* text = nullptr;
  if (curl().url_get(parsed, part, &text, 0) != CURLUE_OK || text == nullptr) return "";
  std::string value = text;
  curl().free(text);
  return value;
}

}  // namespace

UrlParts url_parts(const std::string& url) {
  const std::unique_ptr<CURLU, UrlCleanup> parsed(curl().url());
  if (!parsed) throw FetchError(translated("cannot set up the request: out of memory"));
  if (const CURLUcode code = curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
      code != CURLUE_OK) {
    throw FetchError(message("cannot fetch \"{0}\": {1}",
                             {url, std::string(curl().easy_strerror(CURLE_URL_MALFORMAT)) + " (" +
                                       curl().url_strerror(code) + ")"}));
  }
  return UrlParts{ascii_lowered(part_of(parsed.get(), CURLUPART_SCHEME)),
                  ascii_lowered(part_of(parsed.get(), CURLUPART_HOST))};
}

}  // namespace quorvel
