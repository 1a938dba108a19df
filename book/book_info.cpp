#include "book/book_info.h"

#include "book/book_parse.h"
#include "book/page_guard.h"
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
  return capture_page(page, ris_dir, series);
}

CaptureResult capture_page(const PageResult& page, const std::string& ris_dir,
                           const std::optional<std::string>& series) {
  const ParsedPage parsed = book_parse_page(page);
  RisWritten written = ris_write(parsed.record, ris_dir, series);
  CaptureResult result{std::move(written.title), std::move(written.path), {}};
  if (!parsed.info_found) result.warnings.emplace_back(no_info_warning);
  // Pages are always read as UTF-8; one that says otherwise may have come out garbled.
  if (const std::optional<std::string> charset = declared_charset(*page);
      charset && *charset != "utf-8" && *charset != "utf8") {
    result.warnings.push_back("the page declares the character set " + *charset +
                              " but was read as UTF-8; check the record's text");
  }
  if (result.path.filename() == ".ris") {
    result.warnings.push_back("the title came out empty, so the record went to the file \".ris\"");
  }
  for (std::string& warning : written.warnings) result.warnings.push_back(std::move(warning));
  return result;
}

}  // namespace quorvel
