// One HTTP exchange: the only part of a fetch that each system does with its own HTTP library
// (curl_transport.cpp with libcurl on Linux, winhttp_transport.cpp with WinHTTP on Windows).
// Everything else the fetch decides — redirects and the cookie on each of them, the schemes, the
// limits, the retries, the messages, the decoding — is page_fetch.cpp's, the same on both.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "fetch/page_fetch.h"

namespace quorvel {

/// One GET, one hop of a redirect chain.
struct HopRequest {
  const std::string& url;             // http or https, checked
  const HeaderMap& headers;           // in this order, checked: no CR, LF or NUL, no malformed name
  std::chrono::milliseconds timeout;  // to connect, and for each wait for data
  FetchClock::time_point give_up_at;  // the end of the whole attempt, read on `now`
  const std::function<FetchClock::time_point()>& now;
  std::stop_token stop;
  std::size_t header_budget;  // header bytes this hop may still receive
};

/// What the site answered, once its body has been delivered.
struct HopAnswer {
  long status = 0;
  std::string location = {};      // the Location header as sent; empty for none
  std::string content_type = {};  // likewise
  std::size_t header_bytes = 0;
  std::string proxy = {};  // the proxy the exchange went through, as host[:port]; empty for none
};

/// Takes the body's bytes, content coding undone, as they come; false ends the exchange, which
/// then fails with HopFailure::Kind::refused.
using BodySink = std::function<bool(std::string_view)>;

/// Why an exchange failed; page_fetch.cpp turns it into the fetch's own failures, deciding which
/// are tried again and in what words.
struct HopFailure {
  enum class Kind {
    not_connected,        // no connection was made; `reason` says why
    unknown_host,         // the site's name is not known, so no connection could be tried
    proxy_unknown,        // the proxy's name is not known; `proxy` names it
    proxy_not_connected,  // no connection to the proxy was made; `proxy`, and `reason` says why
    proxy_refused,        // the proxy answered with an error `status`, to CONNECT or to the GET
    lost,                 // the connection was lost; `reason` says how
    no_answer,            // connected and asked, but nothing of the answer came within the time-out
    stalled,              // the answer began, then nothing more came within the time-out
    too_long,             // the attempt's end came while the answer was still arriving
    tls_handshake,        // the TLS handshake failed on TLS grounds: a retry cannot help
    header_too_large,     // past the header budget
    refused,              // the body sink said stop
    other,                // anything else, never retried
  };
  Kind kind;
  std::string words = {};  // the library's (or the system's) words for the failure
  // For not_connected, proxy_not_connected and lost: what went wrong, in short.
  std::string reason = {};
  std::string proxy = {};  // for the proxy's kinds: the proxy, as host[:port]
  long status = 0;         // for proxy_refused: the status the proxy answered with
};

/// An HTTP client for the hops of one attempt, which may share its connections.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  /// Runs one exchange to its end. Throws HopFailure, Cancelled when `request.stop` is requested,
  /// or FetchError when the client cannot be set up.
  virtual HopAnswer exchange(const HopRequest& request, const BodySink& on_body) = 0;
};

/// The system's HTTP client. Throws FetchError when it cannot be started.
std::unique_ptr<HttpTransport> open_transport();

/// The client library's name, as its own words for an unsupported scheme give it.
std::string_view transport_library_name();

}  // namespace quorvel
