#include "capture/capture.h"

#include <algorithm>

#include "book/book_parse.h"
#include "fetch/cookie_scope.h"
#include "fetch/default_headers.h"
#include "formats/output_format.h"
#include "html/page_guard.h"
#include "html/parse_error.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

/// What a status other than 200 means for the person who asked for the page, or for the book
/// with `isbn13` when that is what was looked up.
std::string no_page_message(long status, const std::string& isbn13) {
  const std::string code = std::to_string(status);
  if ((status == 404 || status == 410) && !isbn13.empty()) {
    return message("the catalogue has no book with ISBN {0}", {isbn13});
  }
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

namespace {

constexpr std::string_view web_schemes[] = {"http://", "https://"};

bool starts_with_web_scheme(std::string_view text) {
  return std::any_of(std::begin(web_schemes), std::end(web_schemes), [&](std::string_view scheme) {
    return starts_with_ignoring_ascii_case(text, scheme);
  });
}

// What ends an address found in a text: a blank or control character, or punctuation of the
// full-width forms, the CJK block or the general block (quotes, dashes, ellipses), which no
// address copied from a browser holds unencoded.
bool ends_pasted_address(char32_t c) {
  return c <= 0x20 || (c >= 0x7F && c <= 0xA0) || (c >= 0x2000 && c <= 0x206F) ||
         (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
         (c >= 0xFF5B && c <= 0xFF65);
}

// Where the first http or https address in `text` starts; npos for none.
std::size_t first_web_address(std::string_view text) {
  const std::string lowered = ascii_lowered(text);
  std::size_t first = std::string_view::npos;
  for (const std::string_view scheme : web_schemes) first = std::min(first, lowered.find(scheme));
  return first;
}

// Whether `text` starts with a host of the catalogue: its domain or a subdomain, then the end,
// a port, a path, a query or a fragment.
bool starts_with_catalogue_host(std::string_view text) {
  const std::string host = ascii_lowered(text.substr(0, text.find_first_of(":/?#")));
  return host == catalogue_domain || host.ends_with("." + std::string(catalogue_domain));
}

}  // namespace

std::string pasted_address(std::string_view text) {
  // Addresses copied from a browser or a text often bring a line break or blanks along.
  text = trim_blanks(text);
  if (text.empty() || starts_with_web_scheme(text) ||
      check_isbn(text).verdict != IsbnCheck::Verdict::not_an_isbn) {
    return std::string(text);
  }
  if (const std::size_t start = first_web_address(text); start != std::string_view::npos) {
    std::size_t end = start;
    while (end < text.size() && !ends_pasted_address(utf8_decode(text, end))) {
      end = utf8_next(text, end);
    }
    return std::string(text.substr(start, end - start));
  }
  if (starts_with_catalogue_host(text)) return "https://" + std::string(text);
  return std::string(text);
}

std::string web_address(std::string_view text, std::string_view site) {
  return address_to_fetch(text, site).address;
}

AddressToFetch address_to_fetch(std::string_view text, std::string_view site) {
  const std::string address = pasted_address(text);
  if (address.empty()) throw AddressError(translated("the address is empty"));
  if (address.size() > max_address_bytes) throw AddressError(address_too_long_message());
  const IsbnCheck isbn = check_isbn(address);
  if (isbn.verdict == IsbnCheck::Verdict::valid) {
    return {isbn_address(site, isbn.isbn13), isbn.isbn13};
  }
  if (isbn.verdict == IsbnCheck::Verdict::invalid) throw AddressError(isbn.problem);

  if (!is_web_address(address)) {
    throw AddressError(message(
        "\"{0}\" is not a web address; a book page's address starts with https://", {address}));
  }
  return {address, {}};
}

bool is_web_address(std::string_view text) {
  std::string_view rest;
  for (const std::string_view scheme : web_schemes) {
    if (starts_with_ignoring_ascii_case(text, scheme)) rest = text.substr(scheme.size());
  }
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::string_view host = authority.substr(authority.rfind('@') + 1);
  const bool control_or_blank = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
  });
  return !host.empty() && host.front() != ':' && !control_or_blank;
}

std::string address_too_long_message() {
  return message("the address is longer than {0} KiB, which no book page's address is; check it",
                 {std::to_string(max_address_bytes >> 10)});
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

/// What a page's decoding found against its declared character set, in words for the user.
std::optional<std::string> charset_warning(const std::optional<CharsetOverrule>& overruled) {
  if (!overruled) return std::nullopt;
  if (overruled->read_as.empty()) {
    return message(
        "most of the page's bytes beyond ASCII are not valid {0}, nor in any other likely "
        "character set, and were dropped; check the record's text",
        {overruled->declared.empty() ? std::string("UTF-8") : overruled->declared});
  }
  if (overruled->declared.empty()) {
    return message(
        "the page declares no character set and its bytes are not UTF-8, so it was read as {0}; "
        "check the record's text",
        {overruled->read_as});
  }
  return message(
      "the page declares the character set {0}, but its bytes are {1}, so it was read as {1}; "
      "check the record's text",
      {overruled->declared, overruled->read_as});
}

/// The second half of every capture, of a fetched page and of a saved one alike: extracts the
/// record and appends it to its file.
CaptureResult parse_and_write(const DecodedPage& page, const CaptureSettings& settings,
                              const CaptureHooks& hooks, const std::string& page_url) {
  // The parse's memory grows with the page; no book page comes near this.
  if (page.text.size() > max_page_bytes) {
    throw ParseError(message(
        "the page is larger than {0} MiB, which no book page is; it was not read, to keep the "
        "capture from using too much memory",
        {std::to_string(max_page_bytes >> 20)}));
  }
  const ParsedPage parsed = book_parse(page.text);
  // Such a record would hold a title and little else, and land in the library as junk.
  if (!parsed.info_found) throw ParseError(translated(no_book_information));
  const RecordFields fields = settings.core_fields ? RecordFields::core : RecordFields::whole;
  std::string address = page_url.empty() ? parsed.page_address : page_url;
  // A reference manager makes the UR line a link: only a web address may go there.
  std::optional<std::string> address_warning;
  if (!address.empty() && !is_web_address(address)) {
    if (fields == RecordFields::whole) {
      address_warning = message(
          "the page gives its address as \"{0}\", which is no http or https address, "
          "so the record has no UR line",
          {address});
    }
    address.clear();
  }
  tell(hooks, translated("writing the record"));
  if (hooks.before_write) hooks.before_write();
  // Another capture holding the file is waited for like a pause: a stop ends the wait, and the
  // progress says what is waited for.
  Waiter wait = hooks.wait;
  wait.tell = [&hooks](const std::string& words) { tell(hooks, words); };
  RisWritten written = write_record(settings.format, parsed.record, folder_prefix(settings.folder),
                                    settings.series, fields, address, wait);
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
  if (auto warning = charset_warning(page.overruled_charset)) {
    result.warnings.push_back(std::move(*warning));
  }
  if (address_warning) result.warnings.push_back(std::move(*address_warning));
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
  const AddressToFetch to_fetch = address_to_fetch(given_address, settings.site);
  const std::string& address = to_fetch.address;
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
    throw PageStatusError(fetched.status, no_page_message(fetched.status, to_fetch.isbn13));
  }
  CaptureResult result =
      parse_and_write({std::move(fetched.text), std::move(fetched.undecodable_charset),
                       std::move(fetched.overruled_charset)},
                      settings, hooks, address);
  const bool has_cookie = holds_cookie(settings.headers);
  // Decided by the fetch for every hop, since a redirect may lead where the cookie cannot go.
  if (has_cookie && !fetched.cookie_withheld_at.empty()) {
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
