#include "fetch/page_fetch.h"

#include <gtest/gtest.h>
#include <zlib.h>
#ifndef _WIN32
#include <brotli/encode.h>
#endif

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fetch/default_headers.h"
#include "fetch/http_transport.h"
#include "tests/support/gzip_zeros.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_text.h"
#include "tests/support/under_wine.h"
#include "text/ascii.h"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::connect_to_loopback;
using testing::gzip_of_zeros;
using testing::gzip_page;
using testing::hangup_mid_body;
using testing::listen_on_loopback;
using testing::loopback_url;
using testing::LoopbackServer;
using testing::Move;
using testing::page;
using testing::redirect;
using testing::response;
using testing::response_head;
using testing::run_concurrently;
using testing::ScopedEnv;
using testing::ScriptedServer;
using testing::stall_after_head;
using testing::Step;
using testing::streamed_page;

// Long enough never to run out on a loaded machine when the server answers at once; used
// wherever a test does not wait for the time-out itself.
constexpr double ample_timeout = 2.0;
// Short, so that the tests that do wait for the time-out, many times over, end quickly.
constexpr double short_timeout = 0.1;

// --- Scripts for the raw-socket server ---

const Step stall{Move::stall};
const Step reset{Move::reset};
const Step hangup{Move::hangup};

std::vector<Step> repeat(const Step& step, int times) { return std::vector<Step>(times, step); }

std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// --- Outcomes, pauses and words ---

/// What fetch_once throws at the first failure that fetch_page would try again after.
struct WouldRetry {
  FetchEvent::Kind kind;
};

/// The name of a failure that fetch_page tries again after.
std::string word_for(FetchEvent::Kind kind) {
  return kind == FetchEvent::Kind::read_timeout ? "ReadTimeout" : "ConnectionError";
}

/// One attempt of fetch_page: a failure that it would try again after throws WouldRetry instead.
FetchedPage fetch_once(const std::string& url, const ForcedEncoding& encoding,
                       double timeout = default_timeout, const HeaderMap* headers = nullptr,
                       std::stop_token stop = {}) {
  const FetchHooks once{.now = FetchClock::now,
                        .on_retry = [](const FetchEvent& event) { throw WouldRetry{event.kind}; }};
  const Waiter wait{.sleep = interruptible_sleep, .stop = std::move(stop)};
  return fetch_page(url, encoding, timeout, headers, wait, once);
}

/// The page text, the status other than 200, or the kind of failure, so that tables can compare
/// outcomes. Failures that are not retried come with curl's summary, which says why, or with the
/// fetch's own words.
std::string outcome(const std::function<FetchedPage()>& fetch) {
  try {
    const FetchedPage result = fetch();
    return result.status == 200 ? "page \"" + result.text + "\""
                                : "status " + std::to_string(result.status);
  } catch (const WouldRetry& failure) {
    return word_for(failure.kind);
  } catch (const FetchGaveUp& gave_up) {
    return std::string("gave up: ") + gave_up.what();
  } catch (const ReadTimeout&) {
    return "ReadTimeout";
  } catch (const ConnectionError&) {
    return "ConnectionError";
  } catch (const Cancelled&) {
    return "Cancelled";
  } catch (const FetchError& error) {
    // curl's summary of the failure, without the address before it and the detail after it; a
    // message of the fetch's own that names no address, whole.
    std::string message = error.what();
    const std::size_t after_address = message.find("\": ");
    if (after_address == std::string::npos) return message;
    message.erase(0, after_address + 3);
    return "FetchError: " + message.substr(0, message.find(" ("));
  }
}

/// A waiter and hooks that pause for no time and write into one log, so that the order of
/// failures and pauses shows: a pause is logged as "pause 3000 ms|", a failure as "ReadTimeout|".
struct RecordingHooks {
  std::string log;
  Waiter wait{
      .sleep =
          [this](std::chrono::milliseconds duration, std::stop_token) {
            log += "pause " + std::to_string(duration.count()) + " ms|";
          },
      .stop = {},
  };
  FetchHooks hooks{
      .now = FetchClock::now,
      .on_retry = [this](const FetchEvent& event) { log += word_for(event.kind) + "|"; },
  };
};

const std::string read_failure = "ReadTimeout|pause 3000 ms|";
const std::string connect_failure = "ConnectionError|pause 3000 ms|";

using testing::repeated;

std::string refused_url() { return testing::refused_url("/book"); }

// --- Retrying ---

TEST(FetchPage, RetriesReadTimeoutsAndConnectionFailuresWithIndependentCounts) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine a connection the server resets leaves WinHTTP waiting far past the "
                  "time-out; to be seen on Windows";
#endif
  const std::vector<Step> reset_then_stall = {reset, stall};
  std::vector<Step> alternating;
  for (int i = 0; i < 5; ++i) alternating = alternating + reset_then_stall;

  const std::string reset_given_up =
      "gave up: lost the connection to 127.0.0.1 (connection reset by peer) after ";
  const std::string lost_advice = " tries; check the network, or try again later";
  const struct {
    const char* what;
    std::vector<Step> script;
    std::string expected;
    std::string expected_log;
  } cases[] = {
      {"eleven read time-outs give up", repeat(stall, 11),
       "gave up: 127.0.0.1 did not answer (no data arrived within 0.1 s) after 11 tries; try "
       "again later",
       repeated(read_failure, 11)},
      {"ten read time-outs, then a page", repeat(stall, 10) + std::vector{page("late")},
       R"(page "late")", repeated(read_failure, 10)},
      {"ten read time-outs, then eleven connection failures give up",
       repeat(stall, 10) + repeat(reset, 11), reset_given_up + "21" + lost_advice,
       repeated(read_failure, 10) + repeated(connect_failure, 11)},
      {"ten resets, then a page", repeat(reset, 10) + std::vector{page("late")}, R"(page "late")",
       repeated(connect_failure, 10)},
      {"eleven hang-ups give up", repeat(hangup, 11),
       "gave up: lost the connection to 127.0.0.1 (closed without an answer) after 11" +
           lost_advice,
       repeated(connect_failure, 11)},
      {"counts are never reset: ten resets among read time-outs, then a page",
       alternating + repeat(reset, 5) + std::vector{page("late")}, R"(page "late")",
       repeated(connect_failure + read_failure, 5) + repeated(connect_failure, 5)},
      {"counts are never reset: the eleventh reset among read time-outs gives up",
       alternating + repeat(reset, 6), reset_given_up + "16" + lost_advice,
       repeated(connect_failure + read_failure, 5) + repeated(connect_failure, 6)},
      {"ten stalls after the header, then a page",
       repeat(stall_after_head(), 10) + std::vector{page("late")}, R"(page "late")",
       repeated(read_failure, 10)},
      {"ten closes in the middle of the body, then a page",
       repeat(hangup_mid_body(), 10) + std::vector{page("late")}, R"(page "late")",
       repeated(connect_failure, 10)},
      {"failures, then a status other than 200",
       {stall, reset, {Move::answer, {response(404, "")}}},
       "status 404",
       read_failure + connect_failure},
  };
  struct Run {
    std::string outcome;
    std::string log;
    size_t requests;
  };
  const auto runs = run_concurrently(cases, [&](const auto& c) {
    ScriptedServer server(c.script);
    RecordingHooks recording;
    const std::string result = outcome([&] {
      return fetch_page(server.url(), "utf-8", short_timeout, nullptr, recording.wait,
                        recording.hooks);
    });
    return Run{result, recording.log, server.requests().size()};
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(runs[i].outcome, c.expected) << c.what;
    EXPECT_EQ(runs[i].log, c.expected_log) << c.what;
    EXPECT_EQ(runs[i].requests, c.script.size()) << c.what;
  }
}

TEST(FetchPage, TellsEachFailureBeforeItsPauseAndGivesTheFinalStatus) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine a connection the server resets leaves WinHTTP waiting far past the "
                  "time-out; to be seen on Windows";
#endif
  const struct {
    const char* what;
    std::vector<Step> script;
    std::string expected_log;
  } cases[] = {
      {"a page at once", {page("book")}, "answered 200|"},
      {"failures of both kinds counted apart, then a page",
       {stall, reset, stall, page("late")},
       "read time-out 1|pause 3000 ms|connection failure 1|pause 3000 ms|"
       "read time-out 2|pause 3000 ms|answered 200|"},
      {"a failure, then a status other than 200",
       {reset, {Move::answer, {response(503, "")}}},
       "connection failure 1|pause 3000 ms|answered 503|"},
      {"eleven read time-outs: the last one is told too, and no answer", repeat(stall, 11),
       [] {
         std::string log;
         for (int i = 1; i <= 11; ++i)
           log += "read time-out " + std::to_string(i) + "|pause 3000 ms|";
         return log;
       }()},
  };
  const auto logs = run_concurrently(cases, [](const auto& c) {
    ScriptedServer server(c.script);
    RecordingHooks recording;
    recording.hooks.on_retry = [&log = recording.log](const FetchEvent& event) {
      switch (event.kind) {
        case FetchEvent::Kind::read_timeout:
          log += "read time-out " + std::to_string(event.failures) + "|";
          break;
        case FetchEvent::Kind::connection_error:
          log += "connection failure " + std::to_string(event.failures) + "|";
          break;
      }
    };
    try {
      const FetchedPage answer = fetch_page(server.url(), "utf-8", short_timeout, nullptr,
                                            recording.wait, recording.hooks);
      recording.log += "answered " + std::to_string(answer.status) + "|";
    } catch (const FetchGaveUp&) {
    }
    return recording.log;
  });
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(logs[i], cases[i].expected_log) << cases[i].what;
}

TEST(FetchPage, AnAnswerThatCannotBeReadFailsAtOnce) {
  const std::string header_too_large =
      "FetchError: the site's answer is unusable: its header is too large";
  const struct {
    const char* what;
    std::vector<Step> script;
    std::string expected;
    size_t requests;
  } cases[] = {
      {"a body marked as gzip that is not",
       {gzip_page("<html>plain</html>"), page("never")},
       "FetchError: Unrecognized or bad HTTP Content or Transfer-Encoding",
       1},
      // The address itself and ten redirects; the server would go on.
      {"a redirect to itself", repeat(redirect("/loop"), 12),
       "FetchError: Number of redirects hit maximum amount", 11},
      {"a header line larger than the client takes",
       {Step{Move::answer, {"HTTP/1.1 200 OK\r\nX-Huge: "}, {}, 300'000}},
       header_too_large,
       1},
      {"fifty thousand header lines",
       {Step{Move::answer,
             {"HTTP/1.1 200 OK\r\n" + repeated("X-Line: value\r\n", 50'000) +
              "Content-Length: 2\r\n\r\nok"}}},
       header_too_large,
       1},
  };
  for (const auto& c : cases) {
    if (c.expected == header_too_large && c.script.size() == 1 &&
        c.script.front().filler > 0 && testing::under_wine()) {
      // Wine's WinHTTP reads a header line it cannot hold as the header's end; Windows refuses
      // it, as its limit on the header (set by the transport) asks.
      continue;
    }
    ScriptedServer server(c.script);
    RecordingHooks recording;
    EXPECT_EQ(outcome([&] {
                return fetch_page(server.url("/loop"), "utf-8", ample_timeout, nullptr,
                                  recording.wait, recording.hooks);
              }),
              c.expected)
        << c.what;
    EXPECT_EQ(recording.log, "") << c.what;
    EXPECT_EQ(server.requests().size(), c.requests) << c.what;
  }
}

TEST(FetchPage, GivesUpAfterElevenRefusedConnectionsSayingSo) {
  RecordingHooks recording;
  ::testing::internal::CaptureStdout();
  const std::string result = outcome([&] {
    return fetch_page(refused_url(), "utf-8", ample_timeout, nullptr, recording.wait,
                      recording.hooks);
  });
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
#ifdef _WIN32
  // WinHTTP does not tell a refusal from an unreachable host.
  const std::string why = "no connection";
#else
  const std::string why = "connection refused";
#endif
  EXPECT_EQ(result, "gave up: could not connect to 127.0.0.1 (" + why +
                        ") after 11 tries; check the address and the network");
  EXPECT_EQ(recording.log, repeated(connect_failure, 11));
}

TEST(FetchPage, StatusOtherThanOkIsGivenAtOnceWithoutTheBody) {
  for (const int status : {404, 500, 201, 204, 304}) {
    LoopbackServer server;
    int requests = 0;
    server.server().Get("/book", [&](const httplib::Request&, httplib::Response& res) {
      ++requests;
      res.status = status;
      res.set_content("not this", "text/plain");
    });
    server.start();
    RecordingHooks recording;
    const FetchedPage answer = fetch_page(server.url("/book"), "utf-8", ample_timeout, nullptr,
                                          recording.wait, recording.hooks);
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.text, "") << status;
    EXPECT_EQ(requests, 1) << status;
    EXPECT_EQ(recording.log, "") << status;
  }
}

TEST(FetchPage, FailsAtOnceForAnAddressThatCannotBeFetched) {
  const std::string malformed = "FetchError: URL using bad/illegal format or missing URL";
  const std::string unsupported = "FetchError: Unsupported protocol";
  const struct {
    const char* url;
    std::string expected;
  } cases[] = {
      {"", malformed},
      {"www.example.com/book/1", malformed},  // no scheme: curl would guess one
      {"127.0.0.1/book", malformed},
      {"http://", malformed},
      {"http://127.0.0.1/a book", malformed},
      {"ftp://127.0.0.1/book", unsupported},
      {"file:///etc/hostname", unsupported},
      {"htp://127.0.0.1/", malformed},
  };
  for (const auto& c : cases) {
    RecordingHooks recording;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(outcome([&] {
                return fetch_page(c.url, "utf-8", ample_timeout, nullptr, recording.wait,
                                  recording.hooks);
              }),
              c.expected)
        << c.url;
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.url;
    EXPECT_EQ(recording.log, "") << c.url;
  }
}

TEST(FetchPage, FailureCarriesCurlsOwnMessageWithItsDetail) {
  try {
    fetch_page("");
    FAIL() << "no failure";
  } catch (const FetchError& error) {
    EXPECT_STREQ(error.what(),
                 R"(cannot fetch "": URL using bad/illegal format or missing URL (Bad scheme))");
  }
}

// --- Telling failures apart ---

/// A listening socket whose queue of unaccepted connections is full, so that the system drops
/// any further attempt to connect and the client waits in vain.
class FullBacklog {
 public:
  FullBacklog() : listener_(listen_on_loopback(0, port_)), filler_(connect_to_loopback(port_)) {}
  ~FullBacklog() {
    testing::close_socket(filler_);
    testing::close_socket(listener_);
  }
  FullBacklog(const FullBacklog&) = delete;
  FullBacklog& operator=(const FullBacklog&) = delete;
  std::string url() const { return loopback_url(port_, "/book"); }

 private:
  int port_ = 0;
  int listener_ = -1;
  int filler_ = -1;
};

TEST(FetchAttempt, TellsReadTimeoutsFromConnectionFailuresFromOtherFailures) {
  const FullBacklog unconnected;
  std::vector<std::string> trickle = {"HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n"};
  for (const char c : std::string("trickled")) trickle.emplace_back(1, c);

  const struct {
    const char* what;
    std::vector<Step> script;
    std::string expected;
    double timeout = short_timeout;
  } cases[] = {
      {"silent after the request", {stall}, "ReadTimeout"},
      {"silent after the header", {stall_after_head()}, "ReadTimeout"},
      {"silent in the middle of the body",
       {{Move::stall, {response_head(200, 20) + "half"}}},
       "ReadTimeout"},
      {"refused", {}, "ConnectionError"},
      {"reset after the request", {reset}, "ConnectionError"},
      {"closed without an answer", {hangup}, "ConnectionError"},
      {"closed in the middle of the body", {hangup_mid_body()}, "ConnectionError"},
      {"an answer that is not HTTP",
       {{Move::answer, {"SSH-2.0-OpenSSH_9.2\r\n\r\n"}}},
#ifdef _WIN32
       "ConnectionError"},  // WinHTTP calls it an invalid reply, as it calls a lost connection
#else
       "FetchError: Unsupported protocol"},  // curl takes it for HTTP/0.9, which it refuses
#endif
      // After a redirect the wait to connect is timed afresh, as a connection wait.
      {"redirected to a stall", {redirect("/next"), stall}, "ReadTimeout"},
      {"redirected to a place that never connects",
       {redirect(unconnected.url())},
       "ConnectionError"},
      // Each wait is short, the whole beyond the time-out, which limits each wait only.
      {"a body that trickles in", {{Move::answer, trickle, 40ms}}, R"(page "trickled")", 0.3},
      {"an answer at once", {page("quick")}, R"(page "quick")", ample_timeout},
  };
  const auto outcomes = run_concurrently(cases, [](const auto& c) {
    ScriptedServer server(c.script);
    return outcome([&] { return fetch_once(server.url(), "utf-8", c.timeout); });
  });
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(outcomes[i], cases[i].expected) << cases[i].what;
}

/// The fetch's clock for a test, standing still until the test's server moves it on.
class ServerMovedClock {
 public:
  FetchClock::time_point now() {
    ++reads_;
    return FetchClock::time_point(FetchClock::duration(ticks_.load()));
  }
  /// What moves the clock on by `step`: once the fetch has looked at it since the last move, so
  /// that a fetch the system is slow to run never sees the clock run ahead of the bytes sent. A
  /// fetch that has gone is waited for a moment only.
  std::function<void()> mover(std::chrono::milliseconds step) {
    return [this, step] {
      const auto give_up = Clock::now() + 20ms;
      while (reads_.load() == reads_at_move_ && Clock::now() < give_up) {
        std::this_thread::sleep_for(100us);
      }
      reads_at_move_ = reads_.load();
      ticks_ += FetchClock::duration(step).count();
    };
  }

 private:
  std::atomic<FetchClock::rep> ticks_{0};
  std::atomic<long> reads_{0};
  long reads_at_move_ = 0;  // the server's own
};

TEST(FetchPage, AnAttemptLongerThanTwelveTimeOutsWhileDataComesGivesUpAtOnce) {
  const std::string too_slow =
      "gave up: 127.0.0.1 answered too slowly (the page was still arriving after 60 s)";
  const struct {
    const char* what;
    std::vector<Step> before;    // failures before the trickle
    int bytes;                   // the body, sent a byte at a time
    std::chrono::seconds apart;  // on the fetch's clock, between the bytes
    std::string expected;
    std::string expected_log;
  } cases[] = {
      {"a byte a second, all in 50 s", {}, 50, 1s, "page \"" + std::string(50, 'x') + "\"", ""},
      {"a byte a second for 70 s", {}, 70, 1s, too_slow + "; try again later", ""},
      {"a byte every 4 s for 80 s", {}, 20, 4s, too_slow + "; try again later", ""},
      {"after a lost connection",
       {hangup},
       70,
       1s,
       too_slow + " after 2 tries; try again later",
       connect_failure},
  };
  struct Run {
    std::string outcome;
    std::string log;
    size_t requests;
  };
  const auto runs = run_concurrently(cases, [](const auto& c) {
    ServerMovedClock clock;
    std::vector<std::string> trickle = {response_head(200, c.bytes)};
    trickle.insert(trickle.end(), c.bytes, "x");
    const Step slow{Move::answer, trickle, 0ms, 0, clock.mover(c.apart)};
    // The page that follows is never asked for but where the trickle ends in time.
    ScriptedServer server(c.before + std::vector{slow, page("late")});
    RecordingHooks recording;
    recording.hooks.now = [&clock] { return clock.now(); };
    const std::string result = outcome([&] {
      return fetch_page(server.url(), "utf-8", default_timeout, nullptr, recording.wait,
                        recording.hooks);
    });
    return Run{result, recording.log, server.requests().size()};
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(runs[i].outcome, cases[i].expected) << cases[i].what;
    EXPECT_EQ(runs[i].log, cases[i].expected_log) << cases[i].what;
    EXPECT_EQ(runs[i].requests, cases[i].before.size() + 1) << cases[i].what;
  }
}

TEST(FetchPage, TlsFailuresAreNotRetriedButResetsDuringTheHandshakeAre) {
  const auto no_tls = [](const std::string& host) {
    return "FetchError: the TLS handshake with " + host +
           " failed, so the address cannot be fetched over https; the server may speak plain "
           "http only";
  };
  const struct {
    const char* what;
    const char* host;
    Step step;
    std::string expected;
    std::string expected_log;
  } cases[] = {
      {"a plain HTTP answer to a TLS hello", "127.0.0.1", page("plain"), no_tls("127.0.0.1"), ""},
      // "localhost" is tried at ::1 first, where nothing listens; the refusal there must not
      // make the handshake's failure at 127.0.0.1 look like a lost connection.
      {"a plain HTTP answer, after another address refused", "localhost", page("plain"),
       no_tls("localhost"), ""},
      // The next connection is answered in plain HTTP, which ends the retries.
      {"a reset during the handshake is retried", "127.0.0.1", reset, no_tls("127.0.0.1"),
       connect_failure},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.step, page("never over TLS")});
    std::string url = server.url("/book");
    url.replace(0, std::string("http://127.0.0.1").size(), std::string("https://") + c.host);
    RecordingHooks recording;
    EXPECT_EQ(outcome([&] {
                return fetch_page(url, "utf-8", ample_timeout, nullptr, recording.wait,
                                  recording.hooks);
              }),
              c.expected)
        << c.what;
    // Wine's WinHTTP reports a reset during the handshake as the handshake's failure.
    if (c.step.move == Move::reset && testing::under_wine()) continue;
    EXPECT_EQ(recording.log, c.expected_log) << c.what;
  }
}

TEST(FetchAttempt, NoConnectionWithinTheTimeOutIsAConnectionFailure) {
  FullBacklog server;
  const auto start = Clock::now();
  EXPECT_EQ(outcome([&] { return fetch_once(server.url(), "utf-8", short_timeout); }),
            "ConnectionError");
  EXPECT_LT(Clock::now() - start, 900ms);
}

// --- Ending a fetch from outside ---

TEST(FetchAttempt, StopRequestEndsAWaitingFetchPromptly) {
  ScriptedServer silent({stall});
  FullBacklog unconnected;
  for (const std::string& url : {silent.url("/book"), unconnected.url()}) {
    std::stop_source stop;
    std::jthread quitter([&] {
      std::this_thread::sleep_for(50ms);
      stop.request_stop();
    });
    const auto start = Clock::now();
    EXPECT_EQ(outcome([&] { return fetch_once(url, "utf-8", 30.0, nullptr, stop.get_token()); }),
              "Cancelled")
        << url;
    EXPECT_LT(Clock::now() - start, 1s) << url;
  }
}

TEST(FetchPage, StopRequestEndsThePauseWithoutAnotherTry) {
  std::stop_source stop;
  std::string log;
  const Waiter wait{.sleep = interruptible_sleep, .stop = stop.get_token()};
  // Told before the pause that the stop ends, so once at most.
  const FetchHooks hooks{.now = FetchClock::now,
                         .on_retry = [&](const FetchEvent& event) { log += word_for(event.kind); }};
  std::jthread quitter([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  const auto start = Clock::now();
  EXPECT_EQ(outcome([&] {
              return fetch_page(refused_url(), "utf-8", ample_timeout, nullptr, wait, hooks);
            }),
            "Cancelled");
  EXPECT_LT(Clock::now() - start, 1s);
  EXPECT_TRUE(log.empty() || log == "ConnectionError") << log;
}

TEST(FetchPage, StoppedBeforeItStartsMakesNoRequest) {
  ScriptedServer server({page("never")});
  std::stop_source stop;
  stop.request_stop();
  RecordingHooks recording;
  recording.wait.stop = stop.get_token();
  EXPECT_EQ(outcome([&] {
              return fetch_page(server.url(), "utf-8", ample_timeout, nullptr, recording.wait,
                                recording.hooks);
            }),
            "Cancelled");
  EXPECT_EQ(recording.log, "");
  EXPECT_TRUE(server.requests().empty());
}

TEST(InterruptibleSleep, SleepsForTheDurationUnlessStopped) {
  const auto start = Clock::now();
  interruptible_sleep(20ms, {});
  EXPECT_GE(Clock::now() - start, 20ms);

  std::stop_source stop;
  stop.request_stop();
  EXPECT_THROW(interruptible_sleep(10s, stop.get_token()), Cancelled);
  EXPECT_LT(Clock::now() - start, 1s);
}

// --- The request on the wire ---

/// The header lines of a request head, without the request line.
std::vector<std::string> header_lines(const std::string& head) {
  std::vector<std::string> lines;
  size_t start = head.find("\r\n") + 2;
  for (size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start;
       start = end + 2) {
    lines.push_back(head.substr(start, end - start));
  }
  return lines;
}

/// The lines that start with one of `names`, in the order received.
std::vector<std::string> lines_named(const std::vector<std::string>& lines,
                                     std::initializer_list<std::string_view> names) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    for (const auto name : names) {
      if (line.size() > name.size() && line[name.size()] == ':' &&
          starts_with_ignoring_ascii_case(line, name)) {
        found.push_back(line);
      }
    }
  }
  return found;
}

TEST(FetchAttempt, SendsTheHeaderMapUnchangedAndInOrder) {
  // 26 made-up pairs, 1100 characters, with the trailing blank a browser copy leaves.
  std::string cookie;
  for (char name = 'a'; name <= 'z'; ++name) {
    cookie += std::string(1, name) + "_session=" + std::string(30, name) + "; ";
  }
  ASSERT_GE(cookie.size(), 1084u);
  const HeaderMap header = default_headers(cookie);

  ScriptedServer server({page("one")});
  EXPECT_EQ(fetch_once(server.url("/book/1?x=1"), "utf-8", ample_timeout, &header).text, "one");
  ASSERT_EQ(server.requests().size(), 1u);
  const std::string head = server.requests()[0];
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /book/1?x=1 HTTP/1.1");

  const auto lines = header_lines(head);
  const std::vector<std::string> expected = {
      "User-Agent: " + std::string(browser_user_agent),
      "Connection: keep-alive",
      "Cookie: " + cookie,
  };
  // Compared without printing, since one line holds the cookie.
  EXPECT_TRUE(lines_named(lines, {"User-Agent", "Connection", "Cookie"}) == expected);
  const auto accept_encoding = lines_named(lines, {"Accept-Encoding"});
  ASSERT_EQ(accept_encoding.size(), 1u);
#ifdef _WIN32
  // The transport undoes these two itself; WinHTTP has no brotli to offer.
  const auto codings = {"gzip", "deflate"};
#else
  const auto codings = {"gzip", "deflate", "br"};
#endif
  for (const char* coding : codings) {
    EXPECT_NE(accept_encoding[0].find(coding), std::string::npos) << accept_encoding[0];
  }
}

TEST(FetchAttempt, SendsNoCookieWhenNoneIsConfigured) {
  const HeaderMap without_cookie = default_headers(std::nullopt);
  ScriptedServer server({page("one"), page("two")});
  EXPECT_EQ(fetch_once(server.url(), "utf-8", ample_timeout, &without_cookie).text, "one");
  EXPECT_EQ(fetch_once(server.url(), "utf-8", ample_timeout, nullptr).text, "two");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);

  const auto first = header_lines(requests[0]);
  EXPECT_EQ(lines_named(first, {"User-Agent", "Connection"}),
            (std::vector<std::string>{"User-Agent: " + std::string(browser_user_agent),
                                      "Connection: keep-alive"}));
  EXPECT_EQ(lines_named(first, {"Cookie"}), std::vector<std::string>{});
  // Without a header map, only what the HTTP library adds by itself goes out.
#ifdef _WIN32
  const std::vector<std::string> by_itself = {"Connection: Keep-Alive"};
#else
  const std::vector<std::string> by_itself;
#endif
  EXPECT_EQ(lines_named(header_lines(requests[1]), {"User-Agent", "Cookie", "Connection"}),
            by_itself);
}

TEST(FetchAttempt, RefusesHeadersThatWouldSplitTheRequest) {
  ScriptedServer server({page("never")});
  const HeaderMap cases[] = {
      {{"Cookie", "sid=secret\r\nX-Injected: 1"}},
      {{"Cookie", "sid=secret\n"}},
      {{"Bad Name", "secret"}},
      {{"", "secret"}},
  };
  for (const auto& header : cases) {
    try {
      fetch_once(server.url(), "utf-8", ample_timeout, &header);
      ADD_FAILURE() << "no failure for " << header[0].first;
    } catch (const FetchError& error) {
      EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << header[0].first;
    }
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(FetchPage, FailureMessagesNeverCarryTheCookie) {
  const HeaderMap header = default_headers("sid=secret-login");
  for (const std::string& url : {refused_url(), std::string("ftp://127.0.0.1/")}) {
    RecordingHooks recording;
    try {
      fetch_page(url, "utf-8", ample_timeout, &header, recording.wait, recording.hooks);
      ADD_FAILURE() << "no failure for " << url;
    } catch (const FetchError& error) {
      EXPECT_EQ(std::string(error.what()).find("secret-login"), std::string::npos) << url;
    }
  }
}

// --- Bodies ---

std::string zlib_compress(const std::string& text, int window_bits) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY);
  std::string packed(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  return packed;
}
std::string gzip(const std::string& text) { return zlib_compress(text, 15 + 16); }
std::string deflated(const std::string& text) { return zlib_compress(text, 15); }

#ifndef _WIN32
std::string brotli(const std::string& text) {
  std::string packed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  size_t size = packed.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                        text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                        reinterpret_cast<uint8_t*>(packed.data()));
  packed.resize(size);
  return packed;
}
#endif

TEST(FetchAttempt, OkGivesTheBodyUncompressedAndDecoded) {
  const std::string text = "<title>三体 (Quorvel)</title>";
  const struct {
    const char* what;
    std::string body;
    std::string content_encoding;
    std::string content_type;
    ForcedEncoding encoding;
    std::string expected;
  } cases[] = {
      {"plain", text, "", "text/html", "utf-8", text},
      {"gzip", gzip(text), "gzip", "text/html", "utf-8", text},
      {"deflate", deflated(text), "deflate", "text/html", "utf-8", text},
#ifndef _WIN32
      // WinHTTP offers no brotli, and the Windows build has no encoder for the test.
      {"br", brotli(text), "br", "text/html", "utf-8", text},
#endif
      {"empty", "", "", "text/html", "utf-8", ""},
      {"empty gzip", gzip(""), "gzip", "text/html", "utf-8", ""},
      {"GBK read as UTF-8 loses what is invalid", "\xD6\xD0\xCE\xC4<p>", "", "text/html", "utf-8",
       "<p>"},
      {"GBK read as GBK", "\xD6\xD0\xCE\xC4<p>", "", "text/html", "gbk", "中文<p>"},
      {"a charset given overrides the declared one", text, "", "text/html; charset=gbk", "utf-8",
       text},
      {"GBK declared in the header", "\xD6\xD0\xCE\xC4<p>", "", "text/html; charset=GBK",
       as_declared, "中文<p>"},
      {"GBK declared in a gzipped page", gzip("<meta charset=gbk>\xD6\xD0\xCE\xC4"), "gzip",
       "text/html", as_declared, "<meta charset=gbk>中文"},
      {"nothing declared", text, "", "text/html", as_declared, text},
      {"invalid bytes in a gzip body", gzip("a\xFF-b\xC0\xAF"), "gzip", "text/html", "utf-8",
       "a-b"},
  };
  LoopbackServer server;
  for (size_t i = 0; i < std::size(cases); ++i) {
    server.server().Get(
        "/case/" + std::to_string(i), [&, i](const httplib::Request&, httplib::Response& res) {
          const auto& c = cases[i];
          if (!c.content_encoding.empty()) res.set_header("Content-Encoding", c.content_encoding);
          // A type the server library would not compress on its own accord.
          res.set_content(c.body,
                          c.content_encoding.empty() ? c.content_type : "application/octet-stream");
        });
  }
  server.start();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(outcome([&] {
                return fetch_once(server.url("/case/" + std::to_string(i)), c.encoding,
                                  ample_timeout);
              }),
              "page \"" + c.expected + "\"")
        << c.what;
  }
}

TEST(FetchAttempt, StopsABodyLargerThanTheLimitPackedOrNot) {
  const std::string too_large =
      "FetchError: the page is larger than 64 MiB after decompression; the fetch was stopped";
  const struct {
    const char* what;
    Step step;
    std::string expected;
  } cases[] = {
      {"gzip unpacking to the limit", gzip_page(gzip_of_zeros(max_body_bytes)),
       R"(page "67108864 bytes")"},
      {"gzip unpacking past it", gzip_page(gzip_of_zeros(max_body_bytes + 1)), too_large},
      {"plain, past it", streamed_page(max_body_bytes + 1), too_large},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.step});
    // The size stands for the page, which is too long to show.
    EXPECT_EQ(outcome([&] {
                FetchedPage page = fetch_once(server.url(), "utf-8", ample_timeout);
                page.text = std::to_string(page.text.size()) + " bytes";
                return page;
              }),
              c.expected)
        << c.what;
  }
}

// --- Redirects ---

TEST(FetchAttempt, FollowsUpToTenRedirectsToHttpOnly) {
  LoopbackServer server;
  httplib::Server& routes = server.server();
  routes.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    const int left = std::stoi(req.matches[1]);
    res.set_redirect(left == 0 ? "/book" : "/hop/" + std::to_string(left - 1));
  });
  routes.Get("/book", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("arrived", "text/plain");
  });
  routes.Get("/to-ftp", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1:" + std::to_string(server.port()) + "/book");
  });
  routes.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname");
  });
  server.start();

  static const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/hop/0", R"(page "arrived")"},
      {"/hop/9", R"(page "arrived")"},                                    // ten redirects
      {"/hop/10", "FetchError: Number of redirects hit maximum amount"},  // eleven
      {"/to-ftp", "FetchError: Unsupported protocol"},
      {"/to-file", "FetchError: Unsupported protocol"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome([&] { return fetch_once(server.url(c.path), "utf-8", ample_timeout); }),
              c.expected)
        << c.path;
  }
}

TEST(FetchAttempt, DecidesTheCookieAfreshOnEveryHop) {
  const auto tell_cookie = [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.has_header("Cookie") ? "cookie" : "no cookie", "text/plain");
  };
  LoopbackServer other;
  other.server().Get("/book", tell_cookie);
  other.start();
  LoopbackServer site;
  site.server().Get("/book", tell_cookie);
  site.server().Get("/redirect", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect(req.get_param_value("to"));
  });
  site.start();
  // Addresses elsewhere reach a proxy on this computer, which sends the fetch back here.
  ScriptedServer proxy({redirect(site.url("/book"))});
  const std::string proxy_address = proxy.url("");
  ScopedEnv http_proxy("http_proxy", proxy_address.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const std::string away = "http://elsewhere.example/book";
  const std::string other_host = "http://localhost:" + std::to_string(other.port()) + "/book";

  const struct {
    const char* what;
    std::string target;
    std::string expected;
    std::vector<std::string> withheld_at;
  } cases[] = {
      {"the same site", "/book", R"(page "cookie")", {}},
      {"another port of this computer", other.url("/book"), R"(page "cookie")", {}},
      // Another host that the cookie may go to, as the catalogue sends an ISBN address on to its
      // book host.
      {"another host of this computer", other_host, R"(page "cookie")", {}},
#ifndef _WIN32
      // Away and back: the hop away goes without the cookie, the hop back carries it again. (On
      // Windows no test proxy stands in for the address away: WinHTTP never reads http_proxy.)
      {"away and back", away, R"(page "cookie")", {away}},
#endif
  };
  const HeaderMap header = default_headers("sid=made-up");
  for (const auto& c : cases) {
    std::vector<std::string> withheld_at;
    EXPECT_EQ(outcome([&] {
                FetchedPage page = fetch_once(site.url("/redirect?to=" + c.target), "utf-8",
                                              ample_timeout, &header);
                withheld_at = page.cookie_withheld_at;
                return page;
              }),
              c.expected)
        << c.what;
    EXPECT_EQ(withheld_at, c.withheld_at) << c.what;
  }
#ifndef _WIN32
  const auto proxied = proxy.requests();
  ASSERT_EQ(proxied.size(), 1u);
  EXPECT_EQ(proxied[0].substr(0, proxied[0].find("\r\n")), "GET " + away + " HTTP/1.1");
  EXPECT_TRUE(lines_named(header_lines(proxied[0]), {"Cookie"}).empty());
#endif
}

TEST(FetchAttempt, SendsTheCookieOnlyWhereItMayGo) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP takes the system's proxy, never http_proxy, so no test proxy is used";
#endif
  // Addresses elsewhere reach a proxy on this computer, which shows what would have gone out.
  ScriptedServer proxy(repeat(page("via the proxy"), 3));
  ScriptedServer local({page("local")});
  const std::string proxy_address = proxy.url("");
  ScopedEnv http_proxy("http_proxy", proxy_address.c_str());
  ScopedEnv no_proxy("no_proxy", nullptr);
  ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  const HeaderMap header = default_headers("sid=made-up");

  static const char* const elsewhere[] = {
      "http://quorvel.example/subject/1/",  // the catalogue, but not over https
      "http://book.quorvel.example/subject/1/",
      "http://elsewhere.example/book",
  };
  for (const char* url : elsewhere) {
    const FetchedPage fetched = fetch_once(url, "utf-8", ample_timeout, &header);
    EXPECT_EQ(fetched.text, "via the proxy") << url;
    EXPECT_EQ(fetched.cookie_withheld_at, std::vector<std::string>{url});
  }
  // This computer is never reached through a proxy, and gets the cookie over http.
  const FetchedPage fetched = fetch_once(local.url("/book"), "utf-8", ample_timeout, &header);
  EXPECT_EQ(fetched.text, "local");
  EXPECT_TRUE(fetched.cookie_withheld_at.empty());

  const auto proxied = proxy.requests();
  ASSERT_EQ(proxied.size(), std::size(elsewhere));
  for (size_t i = 0; i < proxied.size(); ++i) {
    EXPECT_EQ(proxied[i].substr(0, proxied[i].find("\r\n")),
              "GET " + std::string(elsewhere[i]) + " HTTP/1.1");
    const auto lines = header_lines(proxied[i]);
    EXPECT_TRUE(lines_named(lines, {"Cookie"}).empty()) << elsewhere[i];
    EXPECT_EQ(lines_named(lines, {"User-Agent"}).size(), 1u) << elsewhere[i];
  }
  ASSERT_EQ(local.requests().size(), 1u);
  EXPECT_TRUE(lines_named(header_lines(local.requests()[0]), {"Cookie"}) ==
              std::vector<std::string>{"Cookie: sid=made-up"});
}

TEST(FetchAttempt, RejectsATimeOutThatIsNotPositive) {
  for (const double timeout : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(fetch_once("http://127.0.0.1:1/", "utf-8", timeout), std::invalid_argument)
        << timeout;
  }
}

// --- Saying what each try met ---

TEST(FetchPage, EachRetryLineSaysWhatTheTryMetAndTheLastAgreesWithTheFailure) {
#ifdef _WIN32
  GTEST_SKIP() << "under Wine a connection the server resets leaves WinHTTP waiting far past the "
                  "time-out; to be seen on Windows";
#endif
  const std::string after_eleven = " after 11 tries; ";
  const struct {
    const char* what;
    std::vector<Step> script;  // empty: nothing listens
    std::string first_line;
    std::string last_line;
    std::string failure;
  } cases[] = {
      {"no answer at all", repeat(stall, 11), "no answer in 0.1 s, trying again (1 of 10)",
       "no answer in 0.1 s; giving up after 11 tries",
       "127.0.0.1 did not answer (no data arrived within 0.1 s)" + after_eleven +
           "try again later"},
      {"an answer that stops", repeat(stall_after_head(), 11),
       "answering too slowly (no data for 0.1 s), trying again (1 of 10)",
       "answering too slowly (no data for 0.1 s); giving up after 11 tries",
       "127.0.0.1 answered too slowly (no data arrived within 0.1 s)" + after_eleven +
           "try again later"},
      {"a connection reset", repeat(reset, 11), "lost the connection, trying again (1 of 10)",
       "lost the connection; giving up after 11 tries",
       "lost the connection to 127.0.0.1 (connection reset by peer)" + after_eleven +
           "check the network, or try again later"},
      {"a close in the middle of the page", repeat(hangup_mid_body(), 11),
       "lost the connection, trying again (1 of 10)",
       "lost the connection; giving up after 11 tries",
       "lost the connection to 127.0.0.1 (closed in the middle of the page)" + after_eleven +
           "check the network, or try again later"},
      {"no connection",
       {},
       "no connection, trying again (1 of 10)",
       "no connection; giving up after 11 tries",
       "could not connect to 127.0.0.1 (connection refused)" + after_eleven +
           "check the address and the network"},
  };
  struct Run {
    std::vector<std::string> lines;
    std::string failure;
  };
  const auto runs = run_concurrently(cases, [](const auto& c) {
    ScriptedServer server(c.script);
    Run run;
    const FetchHooks hooks{.now = FetchClock::now, .on_retry = [&run](const FetchEvent& event) {
                             run.lines.push_back(retry_words(event, short_timeout));
                           }};
    const Waiter no_pause{.sleep = [](std::chrono::milliseconds, std::stop_token) {}, .stop = {}};
    try {
      fetch_page(c.script.empty() ? refused_url() : server.url(), "utf-8", short_timeout, nullptr,
                 no_pause, hooks);
    } catch (const FetchGaveUp& gave_up) {
      run.failure = gave_up.what();
    }
    return run;
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    ASSERT_EQ(runs[i].lines.size(), 11u) << c.what;
    EXPECT_EQ(runs[i].lines.front(), c.first_line) << c.what;
    EXPECT_EQ(runs[i].lines.back(), c.last_line) << c.what;
    EXPECT_EQ(runs[i].failure, c.failure) << c.what;
  }
}

/// An HTTP client that plays a script: an answer or a failure for each exchange, in order, over
/// the attempts of one fetch.
class PlayedTransport final : public HttpTransport {
 public:
  using Play = std::variant<HopAnswer, HopFailure>;
  explicit PlayedTransport(std::shared_ptr<std::vector<Play>> script)
      : script_(std::move(script)) {}
  HopAnswer exchange(const HopRequest& request, const BodySink&) override {
    if (script_->empty()) throw std::logic_error("an exchange past the script: " + request.url);
    const Play play = script_->front();
    script_->erase(script_->begin());
    if (const auto* failure = std::get_if<HopFailure>(&play)) throw *failure;
    return std::get<HopAnswer>(play);
  }

 private:
  std::shared_ptr<std::vector<Play>> script_;
};

TEST(FetchPage, AnUnknownNameAndAProxysRefusalFailAtOnceSayingSo) {
  using HopKind = HopFailure::Kind;
  const HopAnswer away{.status = 302, .location = "https://elsewhere.example/book"};
  const auto proxy_answer = [](long status) {
    return HopAnswer{.status = status, .proxy = "proxy.example:3128"};
  };
  const std::string to_proxy = "; check the proxy settings";
  const struct {
    const char* what;
    std::vector<PlayedTransport::Play> script;
    std::string expected;
  } cases[] = {
      {"a name that is not known",
       {HopFailure{HopKind::unknown_host, "Could not resolve host", {}}},
       "the name book.quorvel.example is not known; check the address and the network"},
      {"a name a redirect led to that is not known",
       {away, HopFailure{HopKind::unknown_host, "Could not resolve host", {}}},
       "the name elsewhere.example is not known; check the address and the network"},
      {"a proxy whose name is not known",
       {HopFailure{.kind = HopKind::proxy_unknown, .proxy = "proxy.example:3128"}},
       "the proxy's name proxy.example:3128 is not known" + to_proxy},
      {"a proxy that cannot be reached",
       {HopFailure{.kind = HopKind::proxy_not_connected,
                   .reason = "connection refused",
                   .proxy = "127.0.0.1:9"}},
       "could not connect to the proxy 127.0.0.1:9 (connection refused)" + to_proxy},
      {"a proxy refusing the tunnel",
       {HopFailure{.kind = HopKind::proxy_refused, .proxy = "127.0.0.1:3128", .status = 403}},
       "the proxy 127.0.0.1:3128 refused to fetch book.quorvel.example (HTTP status 403)" +
           to_proxy},
      {"a proxy asking for a login",
       {proxy_answer(407)},
       "the proxy proxy.example:3128 refused to fetch book.quorvel.example (HTTP status 407)" +
           to_proxy},
      {"a 407 without a proxy is the site's", {HopAnswer{.status = 407}}, "status 407"},
      {"a proxy's other status is the site's, which it may be", {proxy_answer(403)}, "status 403"},
      {"a try that ran out its time while the page came",
       {HopFailure{HopKind::too_long, {}, {}}},
       "gave up: book.quorvel.example answered too slowly (the page was still arriving after 24 "
       "s); "
       "try again later"},
  };
  for (const auto& c : cases) {
    auto script = std::make_shared<std::vector<PlayedTransport::Play>>(c.script);
    RecordingHooks recording;
    recording.hooks.open_transport = [script] { return std::make_unique<PlayedTransport>(script); };
    std::string result;
    try {
      result = outcome([&] {
        return fetch_page("https://book.quorvel.example/subject/1/", "utf-8", 2.0, nullptr,
                          recording.wait, recording.hooks);
      });
    } catch (const std::logic_error& error) {
      result = error.what();
    }
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(recording.log, "") << c.what << ": no retry";
    EXPECT_TRUE(script->empty()) << c.what;
  }
}

TEST(FetchAttempt, NamesAProxyThatCannotBeReachedOrRefusesWithoutTryingAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "WinHTTP takes the system's proxy, never https_proxy, so no test proxy is used";
#endif
  const ScriptedServer refusing_tunnel({{Move::answer, {response(403, "no")}}});
  const ScriptedServer asking_a_login({{Move::answer, {response(407, "login")}}});
  const ScriptedServer asking_a_login_for_http({{Move::answer, {response(407, "login")}}});
  const auto at = [](const std::string& proxy_url) {
    return proxy_url.substr(std::string("http://").size());
  };
  const std::string closed = at(testing::refused_url(""));
  const std::string to_proxy = "; check the proxy settings";
  const struct {
    const char* what;
    const char* variable;
    std::string proxy;
    const char* url;
    std::string expected;
  } cases[] = {
      {"nothing listens at the proxy", "https_proxy", "http://" + closed,
       "https://book.quorvel.example/subject/1/",
       "could not connect to the proxy " + closed + " (connection refused)" + to_proxy},
      // The login is a secret, never told.
      {"the proxy refuses the tunnel", "HTTPS_PROXY",
       "http://reader:secret@" + at(refusing_tunnel.url("")),
       "https://book.quorvel.example/subject/1/",
       "the proxy " + at(refusing_tunnel.url("")) +
           " refused to fetch book.quorvel.example (HTTP status 403)" + to_proxy},
      {"the proxy asks for a login for the tunnel", "all_proxy", asking_a_login.url(""),
       "https://book.quorvel.example/subject/1/",
       "the proxy " + at(asking_a_login.url("")) +
           " refused to fetch book.quorvel.example (HTTP status 407)" + to_proxy},
      {"the proxy asks for a login for a page over http", "http_proxy",
       asking_a_login_for_http.url(""), "http://book.quorvel.example/subject/1/",
       "the proxy " + at(asking_a_login_for_http.url("")) +
           " refused to fetch book.quorvel.example (HTTP status 407)" + to_proxy},
  };
  for (const auto& c : cases) {
    ScopedEnv cleared[] = {{"http_proxy", nullptr},
                           {"https_proxy", nullptr},
                           {"HTTPS_PROXY", nullptr},
                           {"all_proxy", nullptr},
                           {"ALL_PROXY", nullptr}};
    ScopedEnv proxy(c.variable, c.proxy.c_str());
    RecordingHooks recording;
    std::string result;
    try {
      fetch_page(c.url, "utf-8", ample_timeout, nullptr, recording.wait, recording.hooks);
    } catch (const FetchError& error) {
      result = error.what();
    }
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(recording.log, "") << c.what;
  }
  EXPECT_EQ(refusing_tunnel.requests().at(0).substr(0, 42),
            "CONNECT book.quorvel.example:443 HTTP/1.1\r");
}

}  // namespace
}  // namespace quorvel
