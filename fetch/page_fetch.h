// Fetches one web page over HTTP(S) and returns its body as text, decoded as the page declares.
// Retries after read time-outs and connection failures, and says each retry in words; a status
// other than 200 is a result, not an error.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "fetch/text_decode.h"
#include "platform/wait.h"

namespace quorvel {

/// Request headers, sent in this order.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

/// Whether `header` is the login cookie, whatever the letter case of its name.
bool is_cookie_header(const HeaderMap::value_type& header);

/// Whether `headers` carry the login cookie.
bool holds_cookie(const HeaderMap& headers);

/// What the site answered: its HTTP status and, for status 200, the page's text.
struct FetchedPage {
  long status = 0;
  std::string text;  // decoded to UTF-8; empty for any status but 200
  // Decoded as declared, the character set the page's <meta> names that the converter does not
  // know (DecodedPage::undecodable_charset); std::nullopt otherwise.
  std::optional<std::string> undecodable_charset;
  // The addresses, in the order the redirects led there, that the headers' "Cookie" could not go
  // to (cookie_may_go_to), so that they were fetched without it; empty when every hop carried it
  // or there was no cookie.
  std::vector<std::string> cookie_withheld_at;
  // The declared character set the body's bytes contradicted (DecodedPage::overruled_charset).
  std::optional<CharsetOverrule> overruled_charset;
};

/// A failure of the HTTP exchange that is not retried; carries the HTTP library's own message.
class FetchError : public Error {
 public:
  using Error::Error;
};

/// What a failed attempt that fetch_page tries again after met, which its retry line and the
/// words of a fetch that gave up both say.
enum class RetryCause {
  no_answer,       // connected and asked, but no answer came within the time-out
  answer_stalled,  // the answer began, then stopped for the time-out
  not_connected,   // no connection was made
  lost,            // the connection was lost
};

/// A failure that may pass, retried by fetch_page. Besides its full message it says, for the
/// words of a fetch that gave up, what happened in short and what the user can do.
class PassingFailure : public FetchError {
 public:
  /// `summary`: "could not connect to HOST (connection refused)"; `advice`: "check the network".
  PassingFailure(const std::string& message, RetryCause cause, std::string summary,
                 std::string advice)
      : FetchError(message),
        cause_(cause),
        summary_(std::move(summary)),
        advice_(std::move(advice)) {}
  RetryCause cause() const { return cause_; }
  const std::string& summary() const { return summary_; }
  const std::string& advice() const { return advice_; }

 private:
  RetryCause cause_;
  std::string summary_;
  std::string advice_;
};

/// Connected, but no data arrived within the time-out.
class ReadTimeout : public PassingFailure {
 public:
  using PassingFailure::PassingFailure;
};

/// No connection was made, or it was lost.
class ConnectionError : public PassingFailure {
 public:
  using PassingFailure::PassingFailure;
};

/// fetch_page gave up: after too many passing failures, or at once when an attempt ran out its
/// whole time while the page was still arriving. The message says the last failure, how many
/// tries were made, and what to do.
class FetchGaveUp : public FetchError {
 public:
  using FetchError::FetchError;
};

/// A failed attempt of fetch_page, for a front end that shows what a fetch is doing.
struct FetchEvent {
  enum class Kind {
    read_timeout,      // the retry pause follows
    connection_error,  // likewise
  };
  Kind kind;
  int failures = 0;  // failures of that kind so far, this one included; past max_retries
                     // fetch_page gives up after the pause
  RetryCause cause = RetryCause::no_answer;  // what this one met
};

class HttpTransport;

/// The clock that times the waits of a fetch.
using FetchClock = std::chrono::steady_clock;

/// The clock and the retry events of fetch_page, beside its Waiter. Tests replace them so that a
/// fetch can be timed and heard without real seconds passing.
struct FetchHooks {
  // Read for the time-outs of each attempt. The waits themselves are the network's, so a clock
  // that runs ahead makes them end early, never late.
  std::function<FetchClock::time_point()> now = FetchClock::now;
  // May be empty. Told of each failure before its retry pause; an exception it throws ends the
  // fetch.
  std::function<void(const FetchEvent&)> on_retry;
  // May be empty: the system's HTTP client (open_transport in fetch/http_transport.h). Opens the
  // client of each attempt, so that tests can play a client's failures.
  std::function<std::unique_ptr<HttpTransport>()> open_transport = {};
};

/// A retry of the fetch in words for the user, told before its pause and saying what the attempt
/// met as the words of a fetch that gave up say it: "no answer in 5 s, trying again (2 of 10)",
/// "lost the connection; giving up after 11 tries".
std::string retry_words(const FetchEvent& event, double timeout);

/// Time-out in seconds for connecting and for each wait for data.
inline constexpr double default_timeout = 5.0;

/// One attempt may take this many time-outs in all (60 s with the default), so that a site that
/// sends a byte now and then cannot hold a capture forever. An attempt that runs out this time
/// while its page is still arriving is not tried again.
inline constexpr int attempt_limit_factor = 12;

/// Most bytes the header of one answer may hold (curl itself stops a little above it, calling it
/// a lost connection); a real site sends a few kilobytes.
inline constexpr std::size_t max_header_bytes = std::size_t{256} << 10;

/// Pause between a failed attempt and the next one.
inline constexpr std::chrono::milliseconds retry_pause{3000};

/// Number of failures of one kind that fetch_page tolerates; the next one makes it give up.
inline constexpr int max_retries = 10;

/// Largest body, after decompression, that a fetch accepts.
inline constexpr std::size_t max_body_bytes = std::size_t{64} << 20;

/// The encoding a body is decoded from, when one is forced on it; std::nullopt (as_declared):
/// the one the answer or the page declares (decode_page in fetch/text_decode.h).
using ForcedEncoding = std::optional<std::string>;

/// Decode the body as the answer or the page declares.
inline constexpr std::nullopt_t as_declared = std::nullopt;

/// One GET of `url` (http or https only, also after redirects; at most 10 redirects, followed
/// here rather than by the HTTP library; TLS certificates verified) with `headers` in their order,
/// except that a "Cookie" goes only where cookie_may_go_to (fetch/cookie_scope.h) allows: it is
/// decided afresh for every hop, and the hops it could not go to are reported in the page.
/// `timeout` bounds the wait to connect and each wait for data; the whole attempt may take
/// attempt_limit_factor times as long. Yields the status and, for status 200, the body, content
/// coding undone, decoded from `encoding` (or, as declared, with the charset the answer or the page
/// declares), invalid sequences dropped.
///
/// Read time-outs and connection failures (ReadTimeout, ConnectionError) are tried again: after
/// each, `hooks.on_retry` is told, the fetch waits retry_pause through `wait`, and tries again;
/// at the eleventh failure of one kind it throws FetchGaveUp instead. The two counts are
/// independent and never reset. An attempt that outlasts attempt_limit_factor time-outs while data
/// keeps coming throws FetchGaveUp at once. `wait.stop` also ends an attempt (Cancelled), and
/// `hooks.now` times each attempt.
///
/// Other failures throw at once: FetchError, with the HTTP library's message or one of its own (an
/// address without a scheme, a name that is not known, a proxy that cannot be reached or refuses
/// (a status 407 through a proxy is the proxy's), a failed TLS handshake, a header past
/// max_header_bytes, a body past max_body_bytes, a header that would split the request). Failure
/// messages never hold a header value. Throws std::invalid_argument for a time-out that is not a
/// positive number of seconds, and, after a status 200, for an `encoding` that iconv does not know.
FetchedPage fetch_page(const std::string& url, const ForcedEncoding& encoding = as_declared,
                       double timeout = default_timeout, const HeaderMap* headers = nullptr,
                       const Waiter& wait = {}, const FetchHooks& hooks = {});

}  // namespace quorvel
