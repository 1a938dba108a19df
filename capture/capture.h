// The capture: from a book page's address to one record appended to its RIS file.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "book/book_record.h"
#include "book/isbn.h"
#include "fetch/default_headers.h"
#include "fetch/page_fetch.h"
#include "fetch/text_decode.h"
#include "formats/output_format.h"
#include "platform/wait.h"
#include "text/translation.h"

namespace quorvel {

/// Why a page without the book information block (an element with id "info") gives no record:
/// it is some other page of the site (a list of editions, say), a page of another site, or the
/// sign-in page the site shows in its place when the cookie has expired.
/// English; translated() where it is said.
inline constexpr const char* no_book_information = N_(
    "the page shows no book information; nothing was written. Check that the address is a book "
    "page of the catalogue and, if the site asked you to sign in, that your cookie is still valid");

/// An address that is no web address: nothing was fetched.
class AddressError : public Error {
 public:
  using Error::Error;
};

/// The site answered with a status other than 200: it has no page to capture there, refused the
/// request, or is failing. The message says which, and what to do.
class PageStatusError : public Error {
 public:
  PageStatusError(long status, const std::string& message) : Error(message), status_(status) {}
  /// The answer's HTTP status.
  long status() const { return status_; }

 private:
  long status_;
};

/// Whether a status is the site refusing a reader (401, 403, 429): a missing or stale cookie,
/// which saving a fresh one cures.
constexpr bool refuses_reader(long status) {
  return status == 401 || status == 403 || status == 429;
}

/// Longest address a capture takes, in bytes. Real book pages' addresses are under a hundred;
/// the window's field holds at most 32,767 characters and would cut a longer one into another
/// address silently.
inline constexpr std::size_t max_address_bytes = std::size_t{8} << 10;

/// The message that refuses an address longer than max_address_bytes.
std::string address_too_long_message();

/// Largest page, in bytes of UTF-8 text, that a capture hands to the parser, fetched or saved
/// alike. The largest real book pages are under 300 kB; the parse's memory budget grows with
/// the page (html/html_document.h), to about 200 MB for a page of this size.
inline constexpr std::size_t max_page_bytes = std::size_t{8} << 20;

/// Whether `text` is an absolute http or https address with a host and no blank or control
/// character in it: what may stand in a record's UR line.
bool is_web_address(std::string_view text);

/// The address or ISBN in `text` as a reader pastes it, without the blanks and line breaks around
/// it: in a text that does not start with an address, the first http or https address, up to a
/// blank, a control character or full-width punctuation (the site's share text "【书名】
/// https://book.quorvel.example/subject/1/ （分享自 Quorvel）"); an address on the catalogue's
/// domain (catalogue_domain and its subdomains) given without a scheme, after "https://".
/// Anything else as it is, for web_address to judge.
std::string pasted_address(std::string_view text);

/// What a capture fetches for a text a user typed, pasted or scanned.
struct AddressToFetch {
  std::string address;
  std::string isbn13;  // the ISBN the address looks up, when the text was one; else empty
};

/// The address to fetch for `text`, read by pasted_address: an ISBN (check_isbn) becomes
/// isbn_address(site, ...), and anything else must be an http or https address with a host and
/// no blank inside (is_web_address), of at most max_address_bytes. Throws AddressError saying why
/// not otherwise (an ISBN with a wrong check digit says so).
AddressToFetch address_to_fetch(std::string_view text,
                                std::string_view site = default_catalogue_site);

/// address_to_fetch(text, site).address.
std::string web_address(std::string_view text, std::string_view site = default_catalogue_site);

/// Where a capture's record goes and how it fetches: one value, which options/ fills from the
/// command line or the window's options and each capture takes as its own.
struct CaptureSettings {
  std::filesystem::path folder;       // where the .ris files go; empty: the working folder
  std::optional<std::string> series;  // every record into SERIES.ris rather than TITLE.ris
  HeaderMap headers = default_headers(std::nullopt);  // sent with every fetch
  // About the cookie file `headers` came from (cookie_file_warning); told with every capture
  // that sends the cookie.
  std::vector<std::string> cookie_warnings;
  double timeout = default_timeout;
  bool core_fields = false;  // only the lines every importer takes (RecordFields::core)
  OutputFormat format = OutputFormat::ris;   // the records' form, and so their files' extension
  std::string site{default_catalogue_site};  // where an ISBN's address points
  std::chrono::milliseconds pause{1500};     // after every fetch that returned, before extracting
};

/// How a capture waits and whom it tells, apart from its settings. The defaults are the
/// program's own; front ends and tests replace them.
struct CaptureHooks {
  // The pause, the fetch's retry pauses and the wait for another capture's lock on the file.
  Waiter wait;
  // What the capture is doing, in words for the user: the fetch, each retry, the pause, the
  // write. May be empty. Called on the capturing thread.
  std::function<void(const std::string&)> progress;
  FetchHooks fetch;  // the fetch's clock and retry events
  // May be empty. Called on the capturing thread just before the record's file is opened; a
  // Cancelled it throws ends the capture with nothing written. Lets a front end tell a
  // capture it may abandon from one that is writing.
  std::function<void()> before_write;
};

struct CaptureResult {
  std::string title;           // "书名", as the record holds it
  std::filesystem::path path;  // the file the record was appended to
  // Things the user should know although the record was written: a page declaring a character
  // set that could not be decoded, a record that went to ".ris" for want of a title, a page
  // fetched without the cookie or with one from a file others can read, and the writer's (a
  // torn record removed, a record already there).
  std::vector<std::string> warnings;
  bool already_in_file = false;  // the file held the record before (one of the warnings says so)
  BookRecord record;             // what the record holds
  // The bytes appended (the line feeds the file's end wanted, then the record's lines): the
  // file's last bytes then, and what taking the record back removes.
  std::string record_text;
  OutputFormat format = OutputFormat::ris;  // the form the record was written in
};

/// Fetches `address` (an address or an ISBN, checked and trimmed by web_address first, so that a
/// mistyped address fails before any traffic), pauses, extracts the record and appends it to
/// name + ".ris" in `settings.folder`, the name being the title or, when given, the series.
/// Throws on any failure: a failed fetch, a page without a record (ParseError,
/// no_book_information for a page that is no book page), a file that cannot be written. A status
/// other than 200 throws PageStatusError after the pause, its message saying what the status
/// means for the user (for an ISBN the catalogue does not know, that it has no book with it).
CaptureResult capture_address(const std::string& address, const CaptureSettings& settings = {},
                              const CaptureHooks& hooks = {});

/// Extracts and writes the record of a page already at hand (a saved page): capture_address
/// without the fetch and the pause. Of `settings` only the folder, the series and `core_fields`
/// count here; of `hooks`, `before_write`, `progress`, and `wait` while another capture holds the
/// file locked: a stop requested during that wait throws Cancelled with nothing written. The
/// record's address is `page_url` (the address it was fetched from), or when that is empty the
/// address the page gives itself when that is an http or https address (is_web_address): any
/// other (a relative path, a script) is left out, with a warning when the record would hold it.
/// A page whose decoding found a character set it could not decode, or bytes that contradict
/// the declared one, is written with a warning saying so. A page over max_page_bytes throws
/// ParseError, unread.
CaptureResult capture_saved_page(const DecodedPage& page, const CaptureSettings& settings = {},
                                 const CaptureHooks& hooks = {}, const std::string& page_url = "");

}  // namespace quorvel
