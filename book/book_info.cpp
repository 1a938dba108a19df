#include "book/book_info.h"

#include "book/book_parse.h"
#include "book/ris_write.h"
#include "fetch/quorvel_header.h"

namespace quorvel {

CaptureResult book_info(const std::string& book_url, const std::string& ris_dir,
                        const std::optional<std::string>& series, const CaptureOptions& options) {
  const HeaderMap& headers = options.headers ? *options.headers : Quorvel_header();
  const PageResult page = html_read(book_url, "utf-8", options.timeout, &headers, options.hooks);
  // Every fetch that returned is followed by this pause, so that a run of captures does not
  // hammer the site.
  options.hooks.sleep(options.pause, options.hooks.stop);
  return capture_page(page, ris_dir, series, options, book_url);
}

CaptureResult capture_page(const PageResult& page, const std::string& ris_dir,
                           const std::optional<std::string>& series, const CaptureOptions& options,
                           const std::string& page_url) {
  const ParsedPage parsed = book_parse_page(page);
  std::optional<MoreFields> more;
  if (options.more_fields) more = MoreFields{page_url.empty() ? parsed.page_address : page_url};
  RisWritten written = ris_write(parsed.record, ris_dir, series, more);
  CaptureResult result{std::move(written.title), std::move(written.path), {}};
  if (!parsed.info_found) result.warnings.emplace_back(no_info_warning);
  return result;
}

}  // namespace quorvel
