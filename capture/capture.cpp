#include "capture/capture.h"

#include <algorithm>

#include "book/book_parse.h"
#include "fetch/cookie_scope.h"
#include "fetch/default_headers.h"
#include "formats/output_format.h"
#include "html/page_guard.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"

namespace quorvel {

std::string retry_words(const FetchEvent& event, double timeout) {
  const std::string failures = std::to_string(event.failures);
  if (event.kind == FetchEvent::Kind::read_timeout) {
    if (event.failures > max_retries) {
      return message("no answer in {0} s; giving up after {1} tries",
                     {seconds_text(timeout), failures});
    }
    return message("no answer in {0} s, trying again ({1} of {2})",
                   {seconds_text(timeout), failures, std::to_string(max_retries)});
  }
  if (event.failures > max_retries)
    return message("no connection; giving up after {0} tries", {failures});
  return message("no connection, trying again ({0} of {1})",
                 {failures, std::to_string(max_retries)});
}

namespace {

/// What a status other than 200 means for the person who asked for the page.
std::string no_page_message(long status) {
  const std::string code = std::to_string(status);
  if (status == 404 || status == 410) {
    return message("the site has no page at this address (HTTP status {0})", {code});
  }
  if (refuses_reader(status)) {
    return message(
        "the site refused the request (HTTP status {0}): open the page in your browser, "
        "sign in, and save a fresh cookie",
        {code});
  }
  if (status >= 500 && status <= 599) {
    return message("the site is failing (HTTP status {0}); try again later", {code});
  }
  return message("no page: the site answered with HTTP status {0} instead of the page", {code});
}

}  // namespace

std::string web_address(std::string_view text, std::string_view site) {
  // Addresses copied from a browser or a text often bring a line break or blanks along.
  text = trim_blanks(text);
  if (text.empty()) throw AddressError(translated("the address is empty"));
  const IsbnCheck isbn = check_isbn(text);
  if (isbn.verdict == IsbnCheck::Verdict::valid) return isbn_address(site, isbn.isbn13);
  if (isbn.verdict == IsbnCheck::Verdict::invalid) throw AddressError(isbn.problem);

  std::string_view rest;
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (starts_with_ignoring_ascii_case(text, scheme)) rest = text.substr(scheme.size());
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view host = authority.substr(authority.rfind('@') + 1);
  const bool control_or_blank = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
  });
  if (host.empty() || host.front() == ':' || control_or_blank) {
    throw AddressError(message(
        "\"{0}\" is not a web address; a book page's address starts with https://", {text}));
  }
  return std::string(text);
}

namespace {

// The folder as the writer takes it: a prefix that ends with its separator, or nothing for the
// working folder.
std::string folder_prefix(const std::filesystem::path& folder) {
  return folder.empty() ? std::string() : platform::utf8_of(folder / "");
}

}  // namespace

namespace {

/// Tells the hooks' progress what the capture does, when there is someone to tell.
void tell(const CaptureHooks& hooks, const std::string& words) {
  if (hooks.progress) hooks.progress(words);
}

/// The second half of every capture, of a fetched page and of a saved one alike: extracts the
/// record and appends it to its file.
CaptureResult parse_and_write(const DecodedPage& page, const CaptureSettings& settings,
                              const CaptureHooks& hooks, const std::string& page_url) {
  const ParsedPage parsed = book_parse(page.text);
  // Such a record would hold a title and little else, and land in the library as junk.
  if (!parsed.info_found) throw ParseError(translated(no_book_information));
  const RecordFields fields = settings.more_fields ? RecordFields::whole : RecordFields::core;
  const std::string& address = page_url.empty() ? parsed.page_address : page_url;
  tell(hooks, translated("writing the record"));
  if (hooks.before_write) hooks.before_write();
  // Another capture holding the file is waited for like a pause: a stop ends the wait.
  RisWritten written = write_record(settings.format, parsed.record, folder_prefix(settings.folder),
                                    settings.series, fields, address, hooks.wait);
  CaptureResult result{
      std::move(written.title), std::move(written.path), {},
      written.already_in_file,  parsed.record,           std::move(written.appended),
      settings.format};
  // A page in a character set the converter does not know was read as UTF-8 and may have come
  // out garbled.
  if (page.undecodable_charset) {
    result.warnings.push_back(
        message("the page declares the character set {0}, which quorvel2ris "
                "cannot decode, so it was read as UTF-8; check the record's text",
                {*page.undecodable_charset}));
  }
  const std::string_view extension = record_format(settings.format).extension();
  if (result.path.filename() == ".ris") {
    result.warnings.push_back(
        translated("the title came out empty, so the record went to the file \".ris\""));
  } else if (result.path.filename() == extension) {
    result.warnings.push_back(
        message("the title came out empty, so the record went to the file \"{0}\"", {extension}));
  }
  for (std::string& warning : written.warnings) result.warnings.push_back(std::move(warning));
  return result;
}

}  // namespace

CaptureResult capture_address(const std::string& given_address, const CaptureSettings& settings,
                              const CaptureHooks& hooks) {
  const std::string address = web_address(given_address, settings.site);
  tell(hooks, message("fetching {0}", {address}));

  FetchHooks fetch_hooks = hooks.fetch;
  fetch_hooks.on_retry = [&](const FetchEvent& event) {
    tell(hooks, retry_words(event, settings.timeout));
    if (hooks.fetch.on_retry) hooks.fetch.on_retry(event);
  };
  FetchedPage fetched = fetch_page(address, as_declared, settings.timeout, &settings.headers,
                                   hooks.wait, fetch_hooks);

  // Every fetch that returned is followed by this pause, so that a run of captures does not
  // hammer the site.
  tell(hooks, message("pausing {0} s so as not to hammer the site",
                      {seconds_text(std::chrono::duration<double>(settings.pause).count())}));
  hooks.wait.wait(settings.pause);
  if (fetched.status != 200) {
    throw PageStatusError(fetched.status, no_page_message(fetched.status));
  }
  CaptureResult result = parse_and_write(
      {std::move(fetched.text), std::move(fetched.undecodable_charset)}, settings, hooks, address);
  const bool has_cookie = holds_cookie(settings.headers);
  if (has_cookie && !cookie_may_go_to(address)) {
    result.warnings.emplace_back(translated(cookie_withheld_warning));
  } else if (has_cookie) {
    result.warnings.insert(result.warnings.end(), settings.cookie_warnings.begin(),
                           settings.cookie_warnings.end());
  }
  return result;
}

CaptureResult capture_saved_page(const DecodedPage& page, const CaptureSettings& settings,
                                 const CaptureHooks& hooks, const std::string& page_url) {
  return parse_and_write(page, settings, hooks, page_url);
}

}  // namespace quorvel
