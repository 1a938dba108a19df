#include "fetch/page_fetch.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fetch/cookie_scope.h"
#include "fetch/http_transport.h"
#include "fetch/text_decode.h"
#include "fetch/url_parts.h"
#include "fetch/url_resolve.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"

// The fetch's rules, the same on every system: the transport (fetch/http_transport.h) only
// carries out one exchange at a time.

namespace quorvel {

namespace {

using Clock = FetchClock;
using Kind = HopFailure::Kind;

constexpr long max_redirects = 10;

constexpr const char* header_too_large =
    N_("the site's answer is unusable: its header is too large");

/// "cannot fetch URL: what went wrong". Never holds a header value: the cookie is the user's login.
std::string failure_message(const std::string& url, const std::string& what) {
  return message("cannot fetch \"{0}\": {1}", {url, what});
}

constexpr const char* check_address_advice = N_("check the address and the network");
constexpr const char* lost_connection_advice = N_("check the network, or try again later");
constexpr const char* slow_site_advice = N_("try again later");

/// Thrown out of an attempt that ran out its time while its page was still arriving; `summary`
/// says so.
struct AttemptTooLong {
  std::string summary;
};

/// What a failure of one attempt at `url` (at `host`, waited for `timeout` seconds) means. The
/// words name the address the fetch was given, whichever hop of its redirects failed, but for a
/// name that is not known, which is the hop's own.
struct TransferFailure {
  const std::string& url;
  const std::string& host;
  double timeout;

  [[noreturn]] void not_connected(const std::string& message, const std::string& reason) const {
    throw ConnectionError(message, RetryCause::not_connected,
                          quorvel::message("could not connect to {0} ({1})", {host, reason}),
                          translated(check_address_advice));
  }
  [[noreturn]] void lost(const std::string& message, const std::string& reason) const {
    throw ConnectionError(message, RetryCause::lost,
                          quorvel::message("lost the connection to {0} ({1})", {host, reason}),
                          translated(lost_connection_advice));
  }
  std::string no_data_within() const {
    return message("no data arrived within {0} s", {seconds_text(timeout)});
  }
  [[noreturn]] void no_answer() const {
    const std::string reason = no_data_within();
    throw ReadTimeout(failure_message(url, reason), RetryCause::no_answer,
                      message("{0} did not answer ({1})", {host, reason}),
                      translated(slow_site_advice));
  }
  [[noreturn]] void stalled() const {
    const std::string reason = no_data_within();
    throw ReadTimeout(failure_message(url, reason), RetryCause::answer_stalled,
                      message("{0} answered too slowly ({1})", {host, reason}),
                      translated(slow_site_advice));
  }
  /// The words of an attempt that ran out its time while its page was still arriving.
  std::string still_arriving() const {
    return message("{0} answered too slowly (the page was still arriving after {1} s)",
                   {host, seconds_text(attempt_limit_factor * timeout)});
  }
  [[noreturn]] void body_too_large() const {
    throw FetchError(failure_message(
        url, message("the page is larger than {0} MiB after decompression; the fetch was stopped",
                     {std::to_string(max_body_bytes >> 20)})));
  }

  /// The fetch's failure for a failed exchange of the hop at `hop_url`: connection failures and
  /// time-outs are retried (ConnectionError, ReadTimeout); an attempt that ran out its time is
  /// AttemptTooLong; the rest fail at once (FetchError).
  [[noreturn]] void raise(const HopFailure& failure, const std::string& hop_url) const {
    switch (failure.kind) {
      case Kind::not_connected:
        not_connected(failure_message(url, failure.words), failure.reason);
      case Kind::unknown_host:
        // Asking again cannot make the name known: it is mistyped, or the network is down.
        throw FetchError(message("the name {0} is not known; check the address and the network",
                                 {url_parts(hop_url).host}));
      case Kind::proxy_unknown:
        throw FetchError(message("the proxy's name {0} is not known; check the proxy settings",
                                 {failure.proxy}));
      case Kind::proxy_not_connected:
        // The proxy is this computer's own setting, and a proxy that is down is not soon back.
        throw FetchError(
            message("could not connect to the proxy {0} ({1}); check the proxy settings",
                    {failure.proxy, failure.reason}));
      case Kind::proxy_refused:
        proxy_refused(failure.proxy, failure.status);
      case Kind::lost:
        lost(failure_message(url, failure.words), failure.reason);
      case Kind::no_answer:
        no_answer();
      case Kind::stalled:
        stalled();
      case Kind::too_long:
        throw AttemptTooLong{still_arriving()};
      case Kind::tls_handshake:
        throw FetchError(failure_message(
            url, message("the TLS handshake with {0} failed, so the address cannot be fetched "
                         "over https; the server may speak plain http only ({1})",
                         {host, failure.words})));
      case Kind::header_too_large:
        throw FetchError(failure_message(url, translated(header_too_large)));
      case Kind::refused:
        body_too_large();
      case Kind::other:
        break;
    }
    throw FetchError(failure_message(url, failure.words));
  }

  [[noreturn]] void proxy_refused(const std::string& proxy, long status) const {
    throw FetchError(
        message("the proxy {0} refused to fetch {1} (HTTP status {2}); check the proxy settings",
                {proxy, host, std::to_string(status)}));
  }
};

/// Rejects header names and values that would break the request apart; names the header only.
void check_headers(const HeaderMap* headers) {
  if (headers == nullptr) return;
  for (const auto& [name, value] : *headers) {
    const bool bad_name =
        name.empty() || name.find_first_of(std::string_view(": \t\r\n\0", 6)) != std::string::npos;
    const bool bad_value = value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
    if (bad_name) throw FetchError(translated("a request header has an empty or malformed name"));
    if (bad_value) {
      throw FetchError(
          message("the request header \"{0}\" holds a line break or NUL, which would split "
                  "the request",
                  {name}));
    }
  }
}

long timeout_milliseconds(double timeout) {
  if (!(timeout > 0) || !std::isfinite(timeout)) {
    throw std::invalid_argument(
        message("the fetch time-out must be a positive number of seconds, not {0}",
                {seconds_text(timeout)}));
  }
  // Round up so that a tiny time-out never becomes 0, which curl reads as "its default".
  return static_cast<long>(std::clamp(std::ceil(timeout * 1000.0), 1.0, 1e9));
}

/// Refuses an address, the first or a redirect's, that is not http or https, in the words curl
/// gives it.
void require_web_scheme(const std::string& url, const UrlParts& parts) {
  if (parts.scheme == "http" || parts.scheme == "https") return;
  throw FetchError(failure_message(url, "Unsupported protocol (Protocol \"" + parts.scheme +
                                            "\" not supported or disabled in " +
                                            std::string(transport_library_name()) + ")"));
}

/// Whether an answer with `status` sends the client on to its Location, as browsers and curl
/// follow it.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

bool is_cookie_header(const HeaderMap::value_type& header) {
  return equals_ignoring_ascii_case(header.first, "Cookie");
}

bool holds_cookie(const HeaderMap& headers) {
  return std::any_of(headers.begin(), headers.end(), is_cookie_header);
}

namespace {

/// `headers` without a "Cookie" when the cookie may not go to `url`; such an address is noted
/// in `withheld_at`.
HeaderMap headers_for(const std::string& url, const HeaderMap* headers,
                      std::vector<std::string>& withheld_at) {
  if (headers == nullptr) return {};
  HeaderMap kept = *headers;
  if (!cookie_may_go_to(url) && std::erase_if(kept, is_cookie_header) > 0) {
    withheld_at.push_back(url);
  }
  return kept;
}

/// One attempt of fetch_page, timed by `now`: the address and the redirects it leads to.
FetchedPage fetch_attempt(const std::string& url, const ForcedEncoding& encoding, double timeout,
                          const HeaderMap* headers, std::stop_token stop,
                          const std::function<Clock::time_point()>& now, const FetchHooks& hooks) {
  const std::chrono::milliseconds timeout_ms(timeout_milliseconds(timeout));
  const UrlParts first_parts = url_parts(url);
  require_web_scheme(url, first_parts);
  check_headers(headers);
  if (stop.stop_requested()) throw Cancelled();

  const std::unique_ptr<HttpTransport> transport =
      hooks.open_transport ? hooks.open_transport() : open_transport();
  const TransferFailure failure{url, first_parts.host,
                                static_cast<double>(timeout_ms.count()) / 1000.0};
  const auto give_up_at = now() + attempt_limit_factor * timeout_ms;
  FetchedPage page;
  std::string hop_url = url;
  // Counted over the whole attempt: the answers before a redirect are small.
  std::size_t header_bytes = 0;
  for (long redirects = 0;; ++redirects) {
    const HeaderMap sent_headers = headers_for(hop_url, headers, page.cookie_withheld_at);
    std::string body;
    const BodySink keep_body = [&body](std::string_view bytes) {
      // Bodies arrive after decompression, so this bounds memory whatever the wire size.
      if (bytes.size() > max_body_bytes - body.size()) return false;
      body.append(bytes);
      return true;
    };
    HopAnswer answer;
    try {
      answer = transport->exchange({.url = hop_url,
                                    .headers = sent_headers,
                                    .timeout = timeout_ms,
                                    .give_up_at = give_up_at,
                                    .now = now,
                                    .stop = stop,
                                    .header_budget = max_header_bytes - header_bytes},
                                   keep_body);
    } catch (const HopFailure& hop_failure) {
      failure.raise(hop_failure, hop_url);
    }
    header_bytes += answer.header_bytes;
    // Only a proxy asks for a login this way: the site was never reached.
    if (answer.status == 407 && !answer.proxy.empty()) {
      failure.proxy_refused(answer.proxy, answer.status);
    }

    if (is_redirect(answer.status) && !answer.location.empty()) {
      if (redirects == max_redirects) {
        // curl's words, which the fetch gave before it followed redirects itself.
        throw FetchError(failure_message(url, "Number of redirects hit maximum amount (Maximum (" +
                                                  std::to_string(max_redirects) +
                                                  ") redirects followed)"));
      }
      hop_url = resolve_reference(hop_url, answer.location);
      require_web_scheme(url, url_parts(hop_url));
      continue;
    }

    page.status = answer.status;
    if (page.status != 200) return page;
    if (encoding) {
      page.text = decode_text(body, *encoding);
      return page;
    }
    DecodedPage decoded = decode_page(body, answer.content_type);
    page.text = std::move(decoded.text);
    page.undecodable_charset = std::move(decoded.undecodable_charset);
    page.overruled_charset = std::move(decoded.overruled_charset);
    return page;
  }
}

/// The words of a fetch that gave up after `tries` attempts, the last failing as `summary` says.
[[noreturn]] void give_up(const std::string& summary, int tries, const std::string& advice) {
  if (tries == 1) throw FetchGaveUp(message("{0}; {1}", {summary, advice}));
  throw FetchGaveUp(message("{0} after {1} tries; {2}", {summary, std::to_string(tries), advice}));
}

}  // namespace

std::string retry_words(const FetchEvent& event, double timeout) {
  const std::string seconds = seconds_text(timeout);
  const std::string failures = std::to_string(event.failures);
  const std::string most = std::to_string(max_retries);
  const bool giving_up = event.failures > max_retries;
  switch (event.cause) {
    case RetryCause::no_answer:
      return giving_up
                 ? message("no answer in {0} s; giving up after {1} tries", {seconds, failures})
                 : message("no answer in {0} s, trying again ({1} of {2})",
                           {seconds, failures, most});
    case RetryCause::answer_stalled:
      return giving_up
                 ? message("answering too slowly (no data for {0} s); giving up after {1} tries",
                           {seconds, failures})
                 : message("answering too slowly (no data for {0} s), trying again ({1} of {2})",
                           {seconds, failures, most});
    case RetryCause::not_connected:
      return giving_up ? message("no connection; giving up after {0} tries", {failures})
                       : message("no connection, trying again ({0} of {1})", {failures, most});
    case RetryCause::lost:
      return giving_up
                 ? message("lost the connection; giving up after {0} tries", {failures})
                 : message("lost the connection, trying again ({0} of {1})", {failures, most});
  }
  return {};
}

FetchedPage fetch_page(const std::string& url, const ForcedEncoding& encoding, double timeout,
                       const HeaderMap* headers, const Waiter& wait, const FetchHooks& hooks) {
  int read_count = 0;
  int connect_count = 0;
  // Each kind of failure has its own count of retries; the tries given up after are both.
  const auto retry = [&](const PassingFailure& failure, FetchEvent::Kind kind, int& count) {
    if (hooks.on_retry) hooks.on_retry({kind, count + 1, failure.cause()});
    wait.wait(retry_pause);
    if (++count > max_retries) {
      give_up(failure.summary(), read_count + connect_count, failure.advice());
    }
  };
  const auto& now = hooks.now ? hooks.now : std::function<Clock::time_point()>(Clock::now);
  for (;;) {
    try {
      return fetch_attempt(url, encoding, timeout, headers, wait.stop, now, hooks);
    } catch (const ReadTimeout& failure) {
      retry(failure, FetchEvent::Kind::read_timeout, read_count);
    } catch (const ConnectionError& failure) {
      retry(failure, FetchEvent::Kind::connection_error, connect_count);
    } catch (const AttemptTooLong& too_long) {
      // Not tried again: data kept coming, so the site is up and the network works, only too
      // slow for the page to arrive within attempt_limit_factor time-outs. Another attempt would
      // most likely be as slow and cost as long again (a minute with the default time-out), for
      // nothing the reader could not get by trying later.
      give_up(too_long.summary, read_count + connect_count + 1, translated(slow_site_advice));
    }
  }
}

}  // namespace quorvel
