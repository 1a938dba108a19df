#include "fetch/page_fetch.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "fetch/cookie_scope.h"
#include "fetch/curl_library.h"
#include "fetch/text_decode.h"
#include "fetch/url_parts.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"

namespace quorvel {

namespace {

using Clock = FetchClock;

// The protocols a page may be fetched over, for the first address and every redirect.
constexpr const char* allowed_protocols = "http,https";
constexpr long max_redirects = 10;

// How often the transfer loop looks at the clock while nothing happens on the connection.
constexpr std::chrono::milliseconds longest_poll{1000};

// Loopback addresses never go through a proxy: the cookie goes to them over plain http too.
constexpr const char* never_proxied = "localhost,127.0.0.0/8,::1";

struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

/// A multi handle driving one easy handle; detaches it again on every way out.
class MultiTransfer {
 public:
  explicit MultiTransfer(CURL* easy) : multi_(curl().multi_init()), easy_(easy) {
    if (multi_ == nullptr)
      throw FetchError(translated("cannot start the HTTP client: out of memory"));
    if (const CURLMcode code = curl().multi_add_handle(multi_, easy_); code != CURLM_OK) {
      curl().multi_cleanup(multi_);
      throw FetchError(message("cannot start the HTTP client: {0}", {curl().multi_strerror(code)}));
    }
  }
  ~MultiTransfer() {
    curl().multi_remove_handle(multi_, easy_);
    curl().multi_cleanup(multi_);
  }
  MultiTransfer(const MultiTransfer&) = delete;
  MultiTransfer& operator=(const MultiTransfer&) = delete;
  CURLM* get() const { return multi_; }

 private:
  CURLM* multi_;
  CURL* easy_;
};

/// What the callbacks of one transfer learn while it runs.
struct TransferState {
  CURL* easy = nullptr;
  std::string body;
  bool body_too_large = false;
  std::size_t header_bytes = 0;
  bool header_too_large = false;
  // The hop of the redirect chain whose connection is up, its request about to go out; -1 for
  // none yet. A new hop connects afresh, and until it has, its wait is curl's connect time-out,
  // not ours.
  long connected_hop = -1;
  std::function<Clock::time_point()> now;
  Clock::time_point last_activity;
};

long redirect_count(CURL* easy) {
  long count = 0;
  curl().easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &count);
  return count;
}

/// Header and body bytes received so far, counted by curl per header line and per piece of the
/// body as it comes off the wire; any change means data arrived.
curl_off_t bytes_received(CURL* easy) {
  curl_off_t body = 0;
  long headers = 0;
  curl().easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body);
  curl().easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headers);
  return body + headers;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  // Bodies arrive after decompression here, so this bounds memory whatever the wire size.
  if (length > max_body_bytes - state.body.size()) {
    state.body_too_large = true;
    return 0;  // anything but `length` makes curl abort the transfer
  }
  state.body.append(data, length);
  return length;
}

size_t on_header(char* /*data*/, size_t size, size_t count, void* user) {
  auto& state = *static_cast<TransferState*>(user);
  const size_t length = size * count;
  // Counted over the whole attempt: the answers before a redirect are small.
  state.header_bytes += length;
  if (state.header_bytes > max_header_bytes) {
    state.header_too_large = true;
    return 0;
  }
  return length;
}

int on_connected(void* user, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/,
                 int /*local_port*/) {
  auto& state = *static_cast<TransferState*>(user);
  state.connected_hop = redirect_count(state.easy);
  state.last_activity = state.now();
  return CURL_PREREQFUNC_OK;
}

template <typename Value>
void set_option(CURL* easy, CURLoption option, Value value) {
  if (const CURLcode code = curl().easy_setopt(easy, option, value); code != CURLE_OK) {
    throw FetchError(message("cannot set up the request: {0}", {curl().easy_strerror(code)}));
  }
}

constexpr const char* header_too_large =
    N_("the site's answer is unusable: its header is too large");

/// "cannot fetch URL: what went wrong". Never holds a header value: the cookie is the user's login.
std::string failure_message(const std::string& url, const std::string& what) {
  return message("cannot fetch \"{0}\": {1}", {url, what});
}

/// curl's summary of `code`, followed by its own detail from the error buffer where it has one.
std::string curl_message(CURLcode code, const char* detail) {
  std::string message = curl().easy_strerror(code);
  if (detail != nullptr && *detail != '\0' && message != detail) {
    message += " (";
    message += detail;
    message += ")";
  }
  return message;
}

/// The system's words for the socket error curl saw last, in lower case; `otherwise` for none.
std::string socket_reason(CURL* easy, const char* otherwise) {
  long os_error = 0;
  curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  if (os_error == 0) return otherwise;
  std::string reason = std::generic_category().message(static_cast<int>(os_error));
  if (!reason.empty()) reason[0] = ascii_lower(reason[0]);
  return reason;
}

constexpr const char* check_address_advice = N_("check the address and the network");
constexpr const char* lost_connection_advice = N_("check the network, or try again later");
constexpr const char* slow_site_advice = N_("try again later");

/// What a failure of one transfer of `url` (at `host`, waited for `timeout` seconds) means.
struct TransferFailure {
  const std::string& url;
  const std::string& host;
  double timeout;

  [[noreturn]] void not_connected(const std::string& message, const std::string& reason) const {
    throw ConnectionError(message,
                          quorvel::message("could not connect to {0} ({1})", {host, reason}),
                          translated(check_address_advice));
  }
  [[noreturn]] void lost(const std::string& message, const std::string& reason) const {
    throw ConnectionError(message,
                          quorvel::message("lost the connection to {0} ({1})", {host, reason}),
                          translated(lost_connection_advice));
  }
  [[noreturn]] void too_slow(const std::string& reason) const {
    throw ReadTimeout(failure_message(url, reason),
                      message("{0} answered too slowly ({1})", {host, reason}),
                      translated(slow_site_advice));
  }
  [[noreturn]] void no_data() const {
    too_slow(message("no data arrived within {0} s", {seconds_text(timeout)}));
  }
  [[noreturn]] void attempt_too_long() const {
    too_slow(message("the page did not arrive within {0} s",
                     {seconds_text(attempt_limit_factor * timeout)}));
  }
};

// How curl's failures map onto the two kinds that fetch_page retries.
//
// ConnectionError: no connection was made, or it was lost.
//   COULDNT_RESOLVE_HOST, COULDNT_RESOLVE_PROXY  the name was not resolved.
//   COULDNT_CONNECT      refused, host or network unreachable.
//   OPERATION_TIMEDOUT   curl's only clock here is the connect time-out (no total limit is set,
//                        and the waits for data are timed by the transfer loop below), so this is
//                        always "no connection within the time-out", TLS handshake included.
//   SEND_ERROR, RECV_ERROR  the socket failed during the exchange: reset by the peer, broken
//                        pipe, aborted. curl also reports a garbled chunked body this way; it is
//                        retried like a lost connection, which costs a bounded number of attempts.
//   GOT_NOTHING          the peer closed the connection without a byte of response.
//   PARTIAL_FILE         the peer closed the connection before the body it announced was
//                        complete: the connection was lost mid-page, as with a reset.
//   SSL_CONNECT_ERROR    only when the socket failed during the handshake (the peer reset it).
//                        A handshake that fails on TLS grounds, such as a plain-http server
//                        answering, cannot succeed on a retry and fails at once. OpenSSL names
//                        its own reasons "SSL routines"; the socket error curl keeps can be a
//                        stale one, left by an earlier address of the same host that refused.
//
// ReadTimeout is no curl code at all: the transfer loop raises it when a connected transfer
// receives nothing for `timeout` seconds, since curl's low-speed limit counts only whole seconds,
// or when the whole attempt outlasts its limit.
//
// Everything else is a FetchError with curl's own message and is never retried: an address that
// is malformed or not http/https (also as a redirect target), too many redirects, a certificate
// that fails verification, a reply that is not HTTP, a body that cannot be decompressed.
[[noreturn]] void throw_curl_failure(CURL* easy, CURLcode code, const char* detail,
                                     const TransferFailure& failure) {
  const std::string& url = failure.url;
  // curl reports a header line past its 100 KB limit as running out of memory, mostly without a
  // detail, which would send the user looking in the wrong place. A transfer that truly ran out
  // of memory is far rarer than a site (or a proxy) sending such a header.
  const std::string_view said = detail != nullptr ? detail : "";
  if (code == CURLE_OUT_OF_MEMORY &&
      (said.empty() || said.find("header") != std::string_view::npos)) {
    throw FetchError(failure_message(url, translated(header_too_large)));
  }
  const std::string message = failure_message(url, curl_message(code, detail));
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      // TRANSLATORS: The reasons here go inside "could not connect to HOST (REASON)" and
      // "lost the connection to HOST (REASON)".
      failure.not_connected(message, translated("name not found"));
    case CURLE_COULDNT_RESOLVE_PROXY:
      failure.not_connected(message, translated("the proxy's name was not found"));
    case CURLE_COULDNT_CONNECT:
      failure.not_connected(message, socket_reason(easy, translated("no connection")));
    case CURLE_OPERATION_TIMEDOUT:
      failure.not_connected(
          message, quorvel::message("no connection within {0} s", {seconds_text(failure.timeout)}));
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      failure.lost(message, socket_reason(easy, translated("the connection failed")));
    case CURLE_GOT_NOTHING:
      failure.lost(message, translated("closed without an answer"));
    case CURLE_PARTIAL_FILE:
      failure.lost(message, translated("closed in the middle of the page"));
    case CURLE_SSL_CONNECT_ERROR: {
      long os_error = 0;
      curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
      if (os_error != 0 && said.find("SSL routines") == std::string_view::npos) {
        failure.not_connected(
            message, quorvel::message("{0} during the TLS handshake", {socket_reason(easy, "")}));
      }
      throw FetchError(failure_message(
          url,
          quorvel::message(
              "the TLS handshake with {0} failed, so the address cannot be fetched "
              "over https; the server may speak plain http only ({1})",
              {failure.host, said.empty() ? std::string_view(curl().easy_strerror(code)) : said})));
    }
    default:
      throw FetchError(message);
  }
}

/// Rejects header names and values that would break the request apart; names the header only.
HeaderList make_header_list(const HeaderMap* headers) {
  HeaderList list;
  if (headers == nullptr) return list;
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
    // curl drops a header given as "Name:" with nothing after it; "Name;" sends it empty.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    curl_slist* longer = curl().slist_append(list.get(), line.c_str());
    if (longer == nullptr) throw FetchError(translated("cannot set up the request: out of memory"));
    // The longer list is the old one with a node more, under the same head once there is one:
    // let go first, so that the reset frees nothing.
    static_cast<void>(list.release());
    list.reset(longer);
  }
  return list;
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

/// Runs the transfer to its end. The wait for data and the attempt's whole time are timed here
/// rather than by curl, with a resolution well below a second; the stop token ends the wait at
/// once through a wake-up.
CURLcode run_transfer(CURL* easy, TransferState& state, std::chrono::milliseconds read_timeout,
                      std::stop_token stop, const TransferFailure& failure) {
  MultiTransfer transfer(easy);
  CURLM* multi = transfer.get();
  std::stop_callback wake(stop, [multi] { curl().multi_wakeup(multi); });
  curl_off_t seen = bytes_received(easy);
  const auto give_up_at = state.now() + attempt_limit_factor * read_timeout;

  for (;;) {
    int running = 0;
    if (const CURLMcode code = curl().multi_perform(multi, &running); code != CURLM_OK) {
      throw FetchError(failure_message(failure.url, curl().multi_strerror(code)));
    }
    if (running == 0) break;
    if (stop.stop_requested()) throw Cancelled();

    const auto now = state.now();
    if (now >= give_up_at) failure.attempt_too_long();
    if (const curl_off_t received = bytes_received(easy); received != seen) {
      seen = received;
      state.last_activity = now;
    }
    auto wait =
        std::min(longest_poll, std::chrono::ceil<std::chrono::milliseconds>(give_up_at - now));
    if (state.connected_hop == redirect_count(easy)) {
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - state.last_activity);
      if (idle >= read_timeout) failure.no_data();
      wait = std::min(wait, read_timeout - idle);
    }
    int ready = 0;
    if (const CURLMcode code =
            curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), &ready);
        code != CURLM_OK) {
      throw FetchError(failure_message(failure.url, curl().multi_strerror(code)));
    }
    if (stop.stop_requested()) throw Cancelled();
  }

  int left = 0;
  while (const CURLMsg* message = curl().multi_info_read(multi, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
  }
  throw FetchError(
      failure_message(failure.url, translated("the HTTP client ended without a result")));
}

}  // namespace

bool is_cookie_header(const HeaderMap::value_type& header) {
  return equals_ignoring_ascii_case(header.first, "Cookie");
}

bool holds_cookie(const HeaderMap& headers) {
  return std::any_of(headers.begin(), headers.end(), is_cookie_header);
}

namespace {

/// `headers` without a "Cookie" when the cookie may not go to `url`.
HeaderMap headers_for(const std::string& url, const HeaderMap* headers) {
  if (headers == nullptr) return {};
  HeaderMap kept = *headers;
  if (!cookie_may_go_to(url)) std::erase_if(kept, is_cookie_header);
  return kept;
}

/// One attempt of fetch_page, timed by `now`.
FetchedPage fetch_attempt(const std::string& url, const ForcedEncoding& encoding, double timeout,
                          const HeaderMap* headers, std::stop_token stop,
                          const std::function<Clock::time_point()>& now) {
  const long timeout_ms = timeout_milliseconds(timeout);
  const UrlParts parts = url_parts(url);
  const HeaderMap sent_headers = headers_for(url, headers);
  const HeaderList header_list = make_header_list(&sent_headers);
  if (stop.stop_requested()) throw Cancelled();

  const EasyHandle easy(curl().easy_init());
  if (!easy) throw FetchError(translated("cannot start the HTTP client: out of memory"));
  CURL* handle = easy.get();

  TransferState state;
  state.easy = handle;
  state.now = now;
  char detail[CURL_ERROR_SIZE] = "";
  set_option(handle, CURLOPT_ERRORBUFFER, detail);
  set_option(handle, CURLOPT_URL, url.c_str());
  set_option(handle, CURLOPT_HTTPGET, 1L);
  set_option(handle, CURLOPT_NOSIGNAL, 1L);
  set_option(handle, CURLOPT_PROTOCOLS_STR, allowed_protocols);
  set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, allowed_protocols);
  set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
  set_option(handle, CURLOPT_MAXREDIRS, max_redirects);
  // curl sends our "Cookie" header to the address's own host, port and scheme only, not to others
  // a redirect leads to, unless told otherwise; it must never be.
  set_option(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);
  set_option(handle, CURLOPT_NOPROXY, never_proxied);
  set_option(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  // HTTP/1.1 keeps the request exactly as the header map says: HTTP/2 would drop "Connection".
  set_option(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // "" offers every content coding curl can undo (gzip, deflate, br) and has it undone.
  set_option(handle, CURLOPT_ACCEPT_ENCODING, "");
  set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  set_option(handle, CURLOPT_HTTPHEADER, header_list.get());
  set_option(handle, CURLOPT_HEADERFUNCTION, on_header);
  set_option(handle, CURLOPT_HEADERDATA, &state);
  set_option(handle, CURLOPT_WRITEFUNCTION, on_body);
  set_option(handle, CURLOPT_WRITEDATA, &state);
  set_option(handle, CURLOPT_PREREQFUNCTION, on_connected);
  set_option(handle, CURLOPT_PREREQDATA, &state);

  const TransferFailure failure{url, parts.host, static_cast<double>(timeout_ms) / 1000.0};
  const CURLcode result =
      run_transfer(handle, state, std::chrono::milliseconds(timeout_ms), stop, failure);
  if (state.body_too_large) {
    throw FetchError(failure_message(
        url, message("the page is larger than {0} MiB after decompression; the fetch was stopped",
                     {std::to_string(max_body_bytes >> 20)})));
  }
  if (state.header_too_large) throw FetchError(failure_message(url, translated(header_too_large)));
  if (result != CURLE_OK) throw_curl_failure(handle, result, detail, failure);

  FetchedPage page;
  curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &page.status);
  if (page.status != 200) return page;
  if (encoding) {
    page.text = decode_text(state.body, *encoding);
    return page;
  }
  const char* content_type = nullptr;
  curl().easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &content_type);
  DecodedPage decoded = decode_page(state.body, content_type != nullptr ? content_type : "");
  page.text = std::move(decoded.text);
  page.undecodable_charset = std::move(decoded.undecodable_charset);
  page.overruled_charset = std::move(decoded.overruled_charset);
  return page;
}

/// The words of a fetch that gave up after `tries` attempts, the last failing so.
[[noreturn]] void give_up(const PassingFailure& last, int tries) {
  throw FetchGaveUp(
      message("{0} after {1} tries; {2}", {last.summary(), std::to_string(tries), last.advice()}));
}

}  // namespace

FetchedPage fetch_page(const std::string& url, const ForcedEncoding& encoding, double timeout,
                       const HeaderMap* headers, const Waiter& wait, const FetchHooks& hooks) {
  int read_count = 0;
  int connect_count = 0;
  // Each kind of failure has its own count of retries; the tries given up after are both.
  const auto retry = [&](const PassingFailure& failure, FetchEvent::Kind kind, int& count) {
    if (hooks.on_retry) hooks.on_retry({kind, count + 1});
    wait.wait(retry_pause);
    if (++count > max_retries) give_up(failure, read_count + connect_count);
  };
  const auto& now = hooks.now ? hooks.now : std::function<Clock::time_point()>(Clock::now);
  for (;;) {
    try {
      return fetch_attempt(url, encoding, timeout, headers, wait.stop, now);
    } catch (const ReadTimeout& failure) {
      retry(failure, FetchEvent::Kind::read_timeout, read_count);
    } catch (const ConnectionError& failure) {
      retry(failure, FetchEvent::Kind::connection_error, connect_count);
    }
  }
}

}  // namespace quorvel
