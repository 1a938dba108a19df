// The exchange of one hop over WinHTTP, on Windows (fetch/http_transport.h), and the parts of an
// address as WinHTTP reads them (fetch/url_parts.h). WinHTTP is the system's own HTTP client, so
// this file, like the platform layer, talks to the system directly.
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "fetch/http_transport.h"
#include "fetch/url_parts.h"
#include "fetch/url_split.h"
#include "platform/wait.h"
#include "text/ascii.h"
#include "text/seconds_text.h"
#include "text/translation.h"

namespace quorvel {

namespace {

using Clock = FetchClock;
using Kind = HopFailure::Kind;

// Under Wine a receive time-out fails with the socket's WSAETIMEDOUT rather than WinHTTP's own
// code: both are a time-out.
constexpr DWORD socket_timed_out = 10060;

// curl's words for a body it cannot decompress, so that both systems say the same.
constexpr const char* bad_coding = "Unrecognized or bad HTTP Content or Transfer-Encoding";

std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
  return result;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                      nullptr, nullptr);
  return result;
}

/// The system's words for `error`, WinHTTP's own or the socket's, without the closing period.
std::string system_words(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length = FormatMessageW(flags, GetModuleHandleW(L"winhttp.dll"), error, 0,
                                      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string words = length > 0 ? narrow(std::wstring_view(buffer, length)) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  words = std::string(trim_blanks(words));
  while (!words.empty() && (words.back() == '.' || words.back() == '\r' || words.back() == '\n'))
    words.pop_back();
  if (words.empty()) words = "error " + std::to_string(error);
  return words;
}

/// `words` with a lower-case first letter, to stand inside a sentence.
std::string in_sentence(std::string words) {
  if (!words.empty()) words[0] = ascii_lower(words[0]);
  return words;
}

struct HandleClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleClose>;

/// The request handle, which a stop closes from another thread: WinHTTP then fails the call that
/// waits on it with ERROR_WINHTTP_OPERATION_CANCELLED.
class RequestHandle {
 public:
  explicit RequestHandle(HINTERNET handle) : handle_(handle) {}
  ~RequestHandle() { close(); }
  RequestHandle(const RequestHandle&) = delete;
  RequestHandle& operator=(const RequestHandle&) = delete;
  HINTERNET get() const { return handle_; }
  void close() {
    const std::lock_guard lock(mutex_);
    if (handle_ != nullptr && !closed_) WinHttpCloseHandle(handle_);
    closed_ = true;
  }

 private:
  HINTERNET handle_;
  std::mutex mutex_;
  bool closed_ = false;
};

/// Undoes gzip and deflate, which WinHTTP leaves to its caller where it cannot (Wine has no
/// WINHTTP_OPTION_DECOMPRESSION): the same on every Windows, so it is always done here.
class Inflater {
 public:
  /// For a Content-Encoding of "gzip" or "deflate"; std::nullopt (pass through) for none or
  /// "identity". Throws HopFailure for any other.
  static std::optional<Inflater> for_coding(std::string coding) {
    coding = ascii_lowered(trim_blanks(coding));
    if (coding.empty() || coding == "identity") return std::nullopt;
    if (coding != "gzip" && coding != "x-gzip" && coding != "deflate") {
      throw HopFailure{Kind::other, bad_coding, {}};
    }
    return std::optional<Inflater>(std::in_place, coding == "deflate");
  }

  explicit Inflater(bool deflate) : deflate_(deflate) { start(15 + 32); }
  ~Inflater() {
    if (started_) inflateEnd(&stream_);
  }
  Inflater(Inflater&& other) = delete;
  Inflater& operator=(Inflater&&) = delete;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  /// Inflates `bytes` into `sink`; false when the sink said stop.
  bool feed(std::string_view bytes, const BodySink& sink) {
    if (deflate_ && !raw_ && total_in_ == 0) held_.append(bytes);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream_.avail_in = static_cast<uInt>(bytes.size());
    while (stream_.avail_in > 0 && !ended_) {
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_DATA_ERROR && deflate_ && !raw_ && total_in_ == 0) {
        // Some servers send "deflate" as the bare stream, without zlib's wrapping.
        return restart_raw(sink);
      }
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        throw HopFailure{Kind::other, bad_coding, {}};
      }
      const std::size_t produced = out_.size() - stream_.avail_out;
      if (produced > 0) {
        total_in_ = 1;
        held_.clear();
        if (!sink(std::string_view(out_.data(), produced))) return false;
      }
      if (result == Z_STREAM_END) ended_ = true;
      if (result == Z_BUF_ERROR) break;
    }
    return true;
  }

  /// Throws HopFailure when the body ended before its compressed stream did.
  void finish() const {
    if (!ended_) throw HopFailure{Kind::other, bad_coding, {}};
  }

 private:
  void start(int window_bits) {
    stream_ = z_stream{};
    if (inflateInit2(&stream_, window_bits) != Z_OK) throw HopFailure{Kind::other, bad_coding, {}};
    started_ = true;
  }
  bool restart_raw(const BodySink& sink) {
    inflateEnd(&stream_);
    started_ = false;
    raw_ = true;
    start(-15);
    const std::string held = std::move(held_);
    return feed(held, sink);
  }

  bool deflate_;
  bool raw_ = false;
  bool started_ = false;
  bool ended_ = false;
  int total_in_ = 0;  // 1 once output came: a raw restart is too late after that
  std::string held_;  // the input so far, while a deflate body may still prove raw
  z_stream stream_{};
  std::array<char, 64 * 1024> out_{};
};

/// What the hop's address is made of, as WinHTTP connects to it: the parts url_parts() reads,
/// never WinHttpCrackUrl's own reading (fetch/url_split.h).
struct CrackedUrl {
  bool secure = false;
  std::string host;  // as url_parts() gives it
  std::wstring connect_host;  // without an IPv6 address's brackets
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query, the fragment left out
};

std::optional<CrackedUrl> crack(const std::string& url) {
  const std::optional<SplitUrl> split = split_http_url(url);
  if (!split) return std::nullopt;
  CrackedUrl cracked;
  cracked.secure = split->scheme == "https";
  cracked.host = split->host;
  std::string_view bare = split->host;
  if (bare.starts_with('[')) bare = bare.substr(1, bare.size() - 2);
  cracked.connect_host = wide(bare);
  cracked.port = split->port;
  cracked.path = wide(split->target);
  return cracked;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "[::1]" || host.starts_with("127.");
}

/// A header as WinHTTP reads it: one of `query`, empty when the answer has none.
std::string header_of(HINTERNET request, DWORD query) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return narrow(value);
}

/// The proxy `http` is sent through, as WinHTTP names it (host:port); empty for none, and for no
/// request yet.
std::string named_proxy(HINTERNET http) {
  if (http == nullptr) return {};
  WINHTTP_PROXY_INFO info{};
  DWORD size = sizeof info;
  if (!WinHttpQueryOption(http, WINHTTP_OPTION_PROXY, &info, &size)) return {};
  std::string proxy;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && info.lpszProxy != nullptr) {
    proxy = narrow(info.lpszProxy);
  }
  if (info.lpszProxy != nullptr) GlobalFree(info.lpszProxy);
  if (info.lpszProxyBypass != nullptr) GlobalFree(info.lpszProxyBypass);
  return proxy;
}

/// Where in an exchange WinHTTP failed.
enum class Stage { connecting, awaiting_answer, reading_body };

/// What a failure's kind depends on besides the error and the stage.
struct FailureCircumstances {
  std::chrono::milliseconds timeout;
  bool attempt_over;  // the attempt's end has come
  std::string proxy;  // named_proxy
};

// How WinHTTP's failures map onto the kinds of HopFailure:
//   NAME_NOT_RESOLVED                 unknown_host; proxy_unknown when the request names a
//                                     proxy, whose name is then the one WinHTTP resolves.
//   CANNOT_CONNECT                    not_connected: refused, unreachable; proxy_not_connected
//                                     when the request names a proxy.
//   AUTO_PROXY_SERVICE_ERROR, AUTODETECTION_FAILED, BAD_AUTO_PROXY_SCRIPT,
//   UNABLE_TO_DOWNLOAD_SCRIPT         other, at once, saying that the system's proxy failed.
//   TIMEOUT (or the socket's 10060)   while connecting, not_connected; once the attempt's end
//                                     has come, too_long; else no_answer while the answer is
//                                     awaited, stalled while its body is read.
//   CANNOT_CONNECT's and CONNECTION_ERROR's words are the program's own, in its language.
//   CONNECTION_ERROR, INVALID_SERVER_RESPONSE   lost: reset, or closed without a usable answer.
//   SECURE_CHANNEL_ERROR, SECURE_FAILURE   tls_handshake: a retry cannot help.
//   HEADER_SIZE_OVERFLOW, HEADER_COUNT_EXCEEDED   header_too_large, as WinHTTP's own limit.
//   INVALID_CA, CERT_DATE_INVALID, CERT_CN_INVALID, CLIENT_AUTH_CERT_NEEDED   other, at once,
//                                     saying that the certificate failed.
// OPERATION_CANCELLED is no failure: WinHttpTransport::fail turns it into Cancelled.
// A proxy that asks for a login answers 407, which WinHTTP gives as the answer's status, the
// proxy then named in HopAnswer::proxy. How WinHTTP gives a proxy's other refusals of a tunnel
// is not documented: as the answer's status, or as one of the failures above.
HopFailure classified_failure(DWORD error, Stage stage, FailureCircumstances circumstances) {
  std::string words = system_words(error);
  const bool proxied = !circumstances.proxy.empty();
  switch (error) {
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      if (proxied) {
        return {.kind = Kind::proxy_unknown,
                .words = std::move(words),
                .reason = {},
                .proxy = std::move(circumstances.proxy)};
      }
      return {Kind::unknown_host, std::move(words), {}};
    case ERROR_WINHTTP_CANNOT_CONNECT:
      if (proxied) {
        return {.kind = Kind::proxy_not_connected,
                .words = words,
                .reason = in_sentence(words),
                .proxy = std::move(circumstances.proxy)};
      }
      // WinHTTP has one code for a refusal and an unreachable host, and the system's words for
      // it are in the system's language, not the program's: say what the code says.
      return {Kind::not_connected, std::move(words), translated("no connection")};
    case ERROR_WINHTTP_AUTO_PROXY_SERVICE_ERROR:
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      return {Kind::other, message("the system's proxy could not be found ({0})", {words}), {}};
    case ERROR_WINHTTP_TIMEOUT:
    case socket_timed_out:
      if (stage == Stage::connecting) {
        return {
            Kind::not_connected, std::move(words),
            message("no connection within {0} s",
                    {seconds_text(std::chrono::duration<double>(circumstances.timeout).count())})};
      }
      if (circumstances.attempt_over) return {Kind::too_long, {}, {}};
      return {stage == Stage::awaiting_answer ? Kind::no_answer : Kind::stalled, {}, {}};
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return {Kind::lost, std::move(words), translated("the connection failed")};
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return {Kind::lost, words, in_sentence(words)};
    // A server that answers the hello with anything but TLS.
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_FAILURE:
      return {Kind::tls_handshake, std::move(words), {}};
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
    case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
      return {Kind::header_too_large, {}, {}};
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return {
          Kind::other, message("the site's certificate could not be verified ({0})", {words}), {}};
    default:
      return {Kind::other, std::move(words), {}};
  }
}

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport() {
    // The system's proxy, found as the system finds it (Windows 8.1 and later), else the one
    // its settings name.
    session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      session_.reset(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session_) {
      throw FetchError(
          message("cannot start the HTTP client: {0}", {system_words(GetLastError())}));
    }
  }

  HopAnswer exchange(const HopRequest& request, const BodySink& sink) override {
    const std::optional<CrackedUrl> url = crack(request.url);
    if (!url) throw HopFailure{Kind::other, "Malformed input to a URL function", {}};
    const Handle connection(
        WinHttpConnect(session_.get(), url->connect_host.c_str(), url->port, 0));
    if (!connection) fail(request, GetLastError(), Stage::connecting, nullptr);
    RequestHandle handle(WinHttpOpenRequest(connection.get(), L"GET", url->path.c_str(), nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            url->secure ? WINHTTP_FLAG_SECURE : 0));
    if (handle.get() == nullptr) fail(request, GetLastError(), Stage::connecting, nullptr);
    HINTERNET http = handle.get();
    set_up(http, request, is_loopback_host(url->host));

    const StopWatch cancel(request.stop, [&handle] { handle.close(); });
    if (request.stop.stop_requested()) throw Cancelled();
    // Certificates are verified: no WINHTTP_OPTION_SECURITY_FLAGS ever loosens the check.
    if (!WinHttpSendRequest(http, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            0)) {
      fail(request, GetLastError(), Stage::connecting, http);
    }
    wait_no_longer_than(http, request);
    if (!WinHttpReceiveResponse(http, nullptr)) {
      fail(request, GetLastError(), Stage::awaiting_answer, http);
    }

    HopAnswer answer;
    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(http, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    answer.status = static_cast<long>(status);
    answer.header_bytes = header_of(http, WINHTTP_QUERY_RAW_HEADERS_CRLF).size();
    if (answer.header_bytes > request.header_budget)
      throw HopFailure{Kind::header_too_large, {}, {}};
    answer.location = header_of(http, WINHTTP_QUERY_LOCATION);
    answer.content_type = header_of(http, WINHTTP_QUERY_CONTENT_TYPE);
    answer.proxy = named_proxy(http);

    std::optional<Inflater> inflater =
        Inflater::for_coding(header_of(http, WINHTTP_QUERY_CONTENT_ENCODING));
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
      wait_no_longer_than(http, request);
      // What has arrived, then no more than that: a read of a whole buffer may wait for the
      // buffer to fill, so a page trickling in would never reach the deadline's check.
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(http, &available)) {
        fail(request, GetLastError(), Stage::reading_body, http);
      }
      if (available == 0) break;
      DWORD read = 0;
      if (!WinHttpReadData(http, buffer.data(),
                           std::min(available, static_cast<DWORD>(buffer.size())), &read)) {
        fail(request, GetLastError(), Stage::reading_body, http);
      }
      if (read == 0) break;
      const std::string_view bytes(buffer.data(), read);
      if (!(inflater ? inflater->feed(bytes, sink) : sink(bytes))) {
        throw HopFailure{Kind::refused, {}, {}};
      }
    }
    if (inflater) inflater->finish();
    return answer;
  }

 private:
  /// The request's options and headers.
  static void set_up(HINTERNET http, const HopRequest& request, bool loopback) {
    // page_fetch.cpp follows redirects itself, deciding the cookie for each; and the cookie is
    // ours to send, never one WinHTTP kept from an answer.
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(http, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    DWORD no_cookies = WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(http, WINHTTP_OPTION_DISABLE_FEATURE, &no_cookies, sizeof no_cookies);
    if (loopback) {
      // This computer is never reached through a proxy: the cookie goes to it over http too.
      WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
      WinHttpSetOption(http, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
    }
    // WinHTTP stops at the budget itself (HEADER_SIZE_OVERFLOW); where it cannot, the header's
    // size is checked once it is in.
    DWORD header_limit = static_cast<DWORD>(std::min<std::size_t>(request.header_budget, MAXDWORD));
    WinHttpSetOption(http, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_limit,
                     sizeof header_limit);
    const int timeout = static_cast<int>(request.timeout.count());
    WinHttpSetTimeouts(http, timeout, timeout, timeout, timeout);

    std::wstring lines;
    const auto add = [http](const std::wstring& line, DWORD flags) {
      WinHttpAddRequestHeaders(http, line.c_str(), static_cast<DWORD>(line.size()), flags);
    };
    for (const auto& [name, value] : request.headers) {
      // An empty value only adds; with "replace" it would remove the header.
      add(wide(name + ": " + value), value.empty()
                                         ? WINHTTP_ADDREQ_FLAG_ADD
                                         : WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
    }
    add(L"Accept-Encoding: gzip, deflate", WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  }

  /// Bounds the next wait for data by the time-out and the attempt's end.
  static void wait_no_longer_than(HINTERNET http, const HopRequest& request) {
    if (request.stop.stop_requested()) throw Cancelled();
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(request.give_up_at - request.now());
    if (left.count() <= 0) throw HopFailure{Kind::too_long, {}, {}};
    DWORD wait = static_cast<DWORD>(std::min(left, request.timeout).count());
    WinHttpSetOption(http, WINHTTP_OPTION_RECEIVE_TIMEOUT, &wait, sizeof wait);
    WinHttpSetOption(http, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &wait, sizeof wait);
  }

  /// Throws the failure for WinHTTP's `error` at `stage` of the exchange on `http` (nullptr before
  /// there is a request), or Cancelled when a stop closed the request.
  [[noreturn]] static void fail(const HopRequest& request, DWORD error, Stage stage,
                                HINTERNET http) {
    if (request.stop.stop_requested()) throw Cancelled();
    throw classified_failure(error, stage,
                             {.timeout = request.timeout,
                              .attempt_over = request.now() >= request.give_up_at,
                              .proxy = named_proxy(http)});
  }

  Handle session_;
};

// The schemes curl knows but the fetch does not take: an address with one is refused as not http
// or https, like curl; any other unknown scheme makes the address malformed, like curl.
constexpr std::string_view other_known_schemes[] = {
    "dict", "file",  "ftp",  "ftps",  "gopher", "gophers", "imap", "imaps",
    "ldap", "ldaps", "mqtt", "pop3",  "pop3s",  "rtsp",    "scp",  "sftp",
    "smb",  "smbs",  "smtp", "smtps", "telnet", "tftp",    "ws",   "wss"};

[[noreturn]] void malformed(const std::string& url, const std::string& why) {
  throw FetchError(message("cannot fetch \"{0}\": {1}",
                           {url, "URL using bad/illegal format or missing URL (" + why + ")"}));
}

}  // namespace

std::unique_ptr<HttpTransport> open_transport() { return std::make_unique<WinHttpTransport>(); }

std::string_view transport_library_name() { return "WinHTTP"; }

UrlParts url_parts(const std::string& url) {
  const std::size_t colon = url.find(':');
  const std::string scheme = ascii_lowered(url.substr(0, colon == std::string::npos ? 0 : colon));
  if (colon == std::string::npos || !url.substr(colon).starts_with("://") || scheme.empty()) {
    malformed(url, "Bad scheme");
  }
  if (std::find(std::begin(other_known_schemes), std::end(other_known_schemes), scheme) !=
      std::end(other_known_schemes)) {
    return UrlParts{scheme, ""};
  }
  if (scheme != "http" && scheme != "https") malformed(url, "Unsupported URL scheme");
  // WinHTTP would take what curl refuses: blanks and control characters.
  if (std::any_of(url.begin(), url.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; })) {
    malformed(url, "Malformed input to a URL function");
  }
  const std::optional<SplitUrl> split = split_http_url(url);
  if (!split) malformed(url, "Malformed input to a URL function");
  return UrlParts{scheme, split->host};
}

}  // namespace quorvel
