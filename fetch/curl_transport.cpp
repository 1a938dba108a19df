// The exchange of one hop over libcurl's multi interface, on Linux (fetch/http_transport.h).
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <span>
#include <system_error>

#include "fetch/cookie_scope.h"
#include "fetch/curl_library.h"
#include "fetch/http_transport.h"
#include "fetch/url_parts.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"

namespace quorvel {

namespace {

using Clock = FetchClock;
using Kind = HopFailure::Kind;

// The protocols a hop may go over; page_fetch.cpp checks every address before, this holds curl
// to it as well.
constexpr const char* allowed_protocols = "http,https";

// How often the transfer loop looks at the clock while nothing happens on the connection.
constexpr std::chrono::milliseconds longest_poll{1000};

// Loopback addresses never go through a proxy: the cookie goes to them over plain http too.
constexpr const char* never_proxied = "localhost,127.0.0.0/8,::1";

/// The proxy for `url` as libcurl finds it in the environment (SCHEME_proxy, then in capitals but
/// for http, then all_proxy and ALL_PROXY; empty ones skipped); empty for none and for loopback
/// addresses. Found here and handed to curl, so that a failure can name the proxy it met.
std::string proxy_for(const std::string& url) {
  const UrlParts parts = url_parts(url);
  if (is_loopback_host(parts.host)) return {};
  // Only the small-letter name for http: HTTP_PROXY is what a CGI program gets from a request's
  // "Proxy:" header. page_fetch.cpp lets no other scheme through.
  static const char* const for_http[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
  static const char* const for_https[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  const auto names = parts.scheme == "http" ? std::span<const char* const>(for_http)
                                            : std::span<const char* const>(for_https);
  for (const char* name : names) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

/// `proxy` as messages name it: host and port, without the scheme, and without the user's name
/// and password, which are secrets.
std::string proxy_name(std::string_view proxy) {
  if (const std::size_t scheme_end = proxy.find("://"); scheme_end != std::string_view::npos) {
    proxy.remove_prefix(scheme_end + 3);
  }
  proxy = proxy.substr(0, proxy.find('/'));
  if (const std::size_t at = proxy.rfind('@'); at != std::string_view::npos) {
    proxy.remove_prefix(at + 1);
  }
  return std::string(proxy);
}

struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl().multi_cleanup(multi); }
};
struct ListCleanup {
  void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using HeaderList = std::unique_ptr<curl_slist, ListCleanup>;

/// The easy handle attached to the multi handle for one exchange; detached on every way out.
class Attached {
 public:
  Attached(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    if (const CURLMcode code = curl().multi_add_handle(multi_, easy_); code != CURLM_OK) {
      throw FetchError(message("cannot start the HTTP client: {0}", {curl().multi_strerror(code)}));
    }
  }
  ~Attached() { curl().multi_remove_handle(multi_, easy_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

/// What the callbacks of one exchange learn while it runs.
struct ExchangeState {
  const BodySink* on_body = nullptr;
  bool refused = false;
  std::size_t header_budget = 0;
  std::size_t header_bytes = 0;
  bool header_too_large = false;
  std::string location;
  // Whether the connection is up, the request about to go out: until it is, the wait is curl's
  // connect time-out, not ours.
  bool connected = false;
  const std::function<Clock::time_point()>* now = nullptr;
  Clock::time_point last_activity;
};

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
  auto& state = *static_cast<ExchangeState*>(user);
  const size_t length = size * count;
  // Bodies arrive after decompression here.
  if (!(*state.on_body)(std::string_view(data, length))) {
    state.refused = true;
    return 0;  // anything but `length` makes curl abort the transfer
  }
  return length;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& state = *static_cast<ExchangeState*>(user);
  const size_t length = size * count;
  state.header_bytes += length;
  if (state.header_bytes > state.header_budget) {
    state.header_too_large = true;
    return 0;
  }
  const std::string_view line(data, length);
  // A status line begins each answer, a proxy's or an interim one included: only the last
  // answer's Location counts.
  if (line.starts_with("HTTP/")) state.location.clear();
  constexpr std::string_view location = "location:";
  if (starts_with_ignoring_ascii_case(line, location)) {
    state.location = std::string(trim_blanks(line.substr(location.size())));
  }
  return length;
}

int on_connected(void* user, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/,
                 int /*local_port*/) {
  auto& state = *static_cast<ExchangeState*>(user);
  state.connected = true;
  state.last_activity = (*state.now)();
  return CURL_PREREQFUNC_OK;
}

template <typename Value>
void set_option(CURL* easy, CURLoption option, Value value) {
  if (const CURLcode code = curl().easy_setopt(easy, option, value); code != CURLE_OK) {
    throw FetchError(message("cannot set up the request: {0}", {curl().easy_strerror(code)}));
  }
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

// How curl's failures map onto the kinds of HopFailure.
//
// Failures page_fetch.cpp does not retry, since the next try would meet the same:
//   COULDNT_RESOLVE_HOST  unknown_host: the name is mistyped, or no name is known on this network.
//   COULDNT_RESOLVE_PROXY proxy_unknown, naming the proxy.
//   COULDNT_CONNECT       with a proxy, proxy_not_connected: the connection refused or unreachable
//                        is the proxy's, since curl connects to nothing else.
//   any failure after the proxy answered CONNECT with a status other than 2xx (which curl 7.88
//                        reports as RECV_ERROR, later ones as COULDNT_CONNECT): proxy_refused,
//                        with that status.
//
// not_connected and lost (page_fetch.cpp retries them):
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
// no_answer, stalled and too_long are no curl code at all: the transfer loop raises them when a
// connected transfer receives nothing for the time-out (no_answer when nothing of the answer had
// come, stalled when some had), since curl's low-speed limit counts only whole seconds, or when
// the whole attempt outlasts its limit while data still comes.
//
// Everything else is `other`, with curl's own message: a certificate that fails verification, a
// reply that is not HTTP, a body that cannot be decompressed.
[[noreturn]] void throw_curl_failure(CURL* easy, CURLcode code, const char* detail,
                                     std::chrono::milliseconds timeout, const std::string& proxy) {
  // curl reports a header line past its 100 KB limit as running out of memory, mostly without a
  // detail, which would send the user looking in the wrong place. A transfer that truly ran out
  // of memory is far rarer than a site (or a proxy) sending such a header.
  const std::string_view said = detail != nullptr ? detail : "";
  if (code == CURLE_OUT_OF_MEMORY &&
      (said.empty() || said.find("header") != std::string_view::npos)) {
    throw HopFailure{Kind::header_too_large, {}, {}};
  }
  std::string words = curl_message(code, detail);
  if (!proxy.empty()) {
    long connect_status = 0;
    curl().easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    if (connect_status != 0 && (connect_status < 200 || connect_status > 299)) {
      throw HopFailure{.kind = Kind::proxy_refused,
                       .words = std::move(words),
                       .reason = {},
                       .proxy = proxy_name(proxy),
                       .status = connect_status};
    }
  }
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
      throw HopFailure{Kind::unknown_host, std::move(words), {}};
    case CURLE_COULDNT_RESOLVE_PROXY:
      throw HopFailure{.kind = Kind::proxy_unknown,
                       .words = std::move(words),
                       .reason = {},
                       .proxy = proxy_name(proxy)};
    case CURLE_COULDNT_CONNECT: {
      // TRANSLATORS: The reasons here go inside "could not connect to HOST (REASON)" and
      // "lost the connection to HOST (REASON)".
      std::string reason = socket_reason(easy, translated("no connection"));
      if (!proxy.empty()) {
        throw HopFailure{.kind = Kind::proxy_not_connected,
                         .words = std::move(words),
                         .reason = std::move(reason),
                         .proxy = proxy_name(proxy)};
      }
      throw HopFailure{Kind::not_connected, std::move(words), std::move(reason)};
    }
    case CURLE_OPERATION_TIMEDOUT:
      throw HopFailure{Kind::not_connected, std::move(words),
                       message("no connection within {0} s",
                               {seconds_text(std::chrono::duration<double>(timeout).count())})};
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      throw HopFailure{Kind::lost, std::move(words),
                       socket_reason(easy, translated("the connection failed"))};
    case CURLE_GOT_NOTHING:
      throw HopFailure{Kind::lost, std::move(words), translated("closed without an answer")};
    case CURLE_PARTIAL_FILE:
      throw HopFailure{Kind::lost, std::move(words),
                       translated("closed in the middle of the page")};
    case CURLE_SSL_CONNECT_ERROR: {
      long os_error = 0;
      curl().easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
      if (os_error != 0 && said.find("SSL routines") == std::string_view::npos) {
        throw HopFailure{Kind::not_connected, std::move(words),
                         message("{0} during the TLS handshake", {socket_reason(easy, "")})};
      }
      throw HopFailure{Kind::tls_handshake,
                       said.empty() ? std::string(curl().easy_strerror(code)) : std::string(said),
                       {}};
    }
    default:
      throw HopFailure{Kind::other, std::move(words), {}};
  }
}

/// The header map as curl takes it; the names and values are checked already.
HeaderList make_header_list(const HeaderMap& headers) {
  HeaderList list;
  for (const auto& [name, value] : headers) {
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

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport() : easy_(curl().easy_init()), multi_(curl().multi_init()) {
    if (!easy_ || !multi_)
      throw FetchError(translated("cannot start the HTTP client: out of memory"));
    CURL* easy = easy_.get();
    set_option(easy, CURLOPT_ERRORBUFFER, detail_);
    set_option(easy, CURLOPT_HTTPGET, 1L);
    set_option(easy, CURLOPT_NOSIGNAL, 1L);
    set_option(easy, CURLOPT_PROTOCOLS_STR, allowed_protocols);
    // page_fetch.cpp follows redirects itself, deciding the cookie for each.
    set_option(easy, CURLOPT_FOLLOWLOCATION, 0L);
    set_option(easy, CURLOPT_NOPROXY, never_proxied);
    set_option(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    set_option(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // HTTP/1.1 keeps the request exactly as the header map says: HTTP/2 would drop "Connection".
    set_option(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // "" offers every content coding curl can undo (gzip, deflate, br) and has it undone.
    set_option(easy, CURLOPT_ACCEPT_ENCODING, "");
    set_option(easy, CURLOPT_HEADERFUNCTION, on_header);
    set_option(easy, CURLOPT_HEADERDATA, &state_);
    set_option(easy, CURLOPT_WRITEFUNCTION, on_body);
    set_option(easy, CURLOPT_WRITEDATA, &state_);
    set_option(easy, CURLOPT_PREREQFUNCTION, on_connected);
    set_option(easy, CURLOPT_PREREQDATA, &state_);
  }

  HopAnswer exchange(const HopRequest& request, const BodySink& sink) override {
    CURL* easy = easy_.get();
    const HeaderList header_list = make_header_list(request.headers);
    detail_[0] = '\0';
    state_ = ExchangeState{};
    state_.on_body = &sink;
    state_.header_budget = request.header_budget;
    state_.now = &request.now;
    set_option(easy, CURLOPT_URL, request.url.c_str());
    // "" makes curl look for no proxy of its own.
    const std::string proxy = proxy_for(request.url);
    set_option(easy, CURLOPT_PROXY, proxy.c_str());
    set_option(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    set_option(easy, CURLOPT_HTTPHEADER, header_list.get());

    const CURLcode result = run(request);
    if (state_.refused) throw HopFailure{Kind::refused, {}, {}};
    if (state_.header_too_large) throw HopFailure{Kind::header_too_large, {}, {}};
    if (result != CURLE_OK) throw_curl_failure(easy, result, detail_, request.timeout, proxy);

    HopAnswer answer;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
    const char* content_type = nullptr;
    curl().easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
    if (content_type != nullptr) answer.content_type = content_type;
    answer.location = std::move(state_.location);
    answer.header_bytes = state_.header_bytes;
    if (!proxy.empty()) answer.proxy = proxy_name(proxy);
    return answer;
  }

 private:
  /// Runs the transfer to its end. The wait for data and the attempt's whole time are timed here
  /// rather than by curl, with a resolution well below a second; the stop token ends the wait at
  /// once through a wake-up.
  CURLcode run(const HopRequest& request) {
    CURL* easy = easy_.get();
    CURLM* multi = multi_.get();
    const Attached attached(multi, easy);
    std::stop_callback wake(request.stop, [multi] { curl().multi_wakeup(multi); });
    curl_off_t seen = bytes_received(easy);
    const auto read_timeout = request.timeout;

    for (;;) {
      int running = 0;
      if (const CURLMcode code = curl().multi_perform(multi, &running); code != CURLM_OK) {
        throw HopFailure{Kind::other, curl().multi_strerror(code), {}};
      }
      if (running == 0) break;
      if (request.stop.stop_requested()) throw Cancelled();

      const auto now = request.now();
      if (const curl_off_t received = bytes_received(easy); received != seen) {
        seen = received;
        state_.last_activity = now;
      }
      auto wait = std::min(longest_poll,
                           std::chrono::ceil<std::chrono::milliseconds>(request.give_up_at - now));
      if (state_.connected) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - state_.last_activity);
        if (idle >= read_timeout) {
          // The header callback has seen this exchange's answer begin, or nothing of it.
          throw HopFailure{state_.header_bytes > 0 ? Kind::stalled : Kind::no_answer, {}, {}};
        }
        wait = std::min(wait, read_timeout - idle);
      }
      // After the wait for data, so that an attempt that ends here was still receiving.
      if (now >= request.give_up_at) throw HopFailure{Kind::too_long, {}, {}};
      int ready = 0;
      if (const CURLMcode code =
              curl().multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), &ready);
          code != CURLM_OK) {
        throw HopFailure{Kind::other, curl().multi_strerror(code), {}};
      }
      if (request.stop.stop_requested()) throw Cancelled();
    }

    int left = 0;
    while (const CURLMsg* message = curl().multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    }
    throw HopFailure{Kind::other, translated("the HTTP client ended without a result"), {}};
  }

  EasyHandle easy_;
  MultiHandle multi_;
  char detail_[CURL_ERROR_SIZE] = "";
  ExchangeState state_;
};

}  // namespace

std::unique_ptr<HttpTransport> open_transport() { return std::make_unique<CurlTransport>(); }

std::string_view transport_library_name() { return "libcurl"; }

}  // namespace quorvel
