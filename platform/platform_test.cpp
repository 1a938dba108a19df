// The contract every implementation of platform.h must pass: what the rest of the program relies
// on the system for. The tests are written against platform.h alone; what a test itself needs of
// the system (a pipe in the file system, another process, sending an end signal, a language) is
// in the few helpers at the top, which a port writes again for its system.
#include "platform/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/wait.h"
#include "tests/support/catalogue_file.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_files.h"

namespace quorvel::platform {
namespace {

using testing::ScopedEnv;
using testing::ScopedTempDir;
using testing::write_catalogue;

#ifndef _WIN32
// ---- What the tests need of the system (POSIX) ---------------------------------------------

/// Makes a pipe with a name in the file system at `path`; false where the system has none.
bool make_named_pipe(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

/// A device that reads and writes without end, or never: no file.
const std::filesystem::path a_device = "/dev/zero";

/// Runs `body` in another process of this program and returns what it returned (0 to 125).
int in_another_process(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

/// What another process of this program finds when it opens `path` and tries its lock once.
int lock_in_another_process(const std::filesystem::path& path) {
  return in_another_process([&] {
    AppendFile other(path);
    return static_cast<int>(other.try_lock());
  });
}

/// Has another process of this program open `path` and append `text`; 0 when it did.
int append_in_another_process(const std::filesystem::path& path, const std::string& text) {
  return in_another_process([&] {
    AppendFile other(path);
    return other.append(text) ? 1 : 0;
  });
}

// The signal of each request.
constexpr std::pair<EndSignal, int> posix_signals[] = {
    {EndSignal::interrupt, SIGINT}, {EndSignal::terminate, SIGTERM}, {EndSignal::hang_up, SIGHUP}};

int signal_number(EndSignal signal) {
  const auto* found = std::find_if(std::begin(posix_signals), std::end(posix_signals),
                                   [&](const auto& known) { return known.first == signal; });
  return found != std::end(posix_signals) ? found->second : 0;
}

/// Asks this process to end, as a user or another program would.
void send_to_this_process(EndSignal signal) {
  ASSERT_EQ(::kill(::getpid(), signal_number(signal)), 0);
}

/// Asks this process to end through this very thread, which takes the request before this
/// returns unless it holds it back.
void send_to_this_thread(EndSignal signal) { ASSERT_EQ(::raise(signal_number(signal)), 0); }

/// How the system handles `signal` now, as a value to compare.
std::uintptr_t handling_of(EndSignal signal) {
  struct sigaction action = {};
  ::sigaction(signal_number(signal), nullptr, &action);
  return reinterpret_cast<std::uintptr_t>(action.sa_handler);
}

/// Whether a death test's status is that of a program ended by `signal`, unhandled.
std::function<bool(int)> ended_by(EndSignal signal) {
  return ::testing::KilledBySignal(signal_number(signal));
}

/// Whether a death test's status is that of a program ended by abort().
std::function<bool(int)> aborted() { return ::testing::KilledBySignal(SIGABRT); }

/// A function of the HTTP client library, which loading it must find.
constexpr const char* http_client_function = "curl_easy_init";

/// Whether a removed file that is still open can still be opened by its name.
bool removed_names_stay_open() { return false; }

/// Has the environment ask for messages in `locale` while it lives, then gives the messages
/// back the language they had.
class MessageLanguage {
 public:
  explicit MessageLanguage(const char* locale)
      : before_(std::setlocale(LC_MESSAGES, nullptr)),
        language_("LANGUAGE", nullptr),
        all_("LC_ALL", locale) {
    choose_message_language();
    chosen_ = std::setlocale(LC_MESSAGES, nullptr) == std::string(locale);
  }
  ~MessageLanguage() { std::setlocale(LC_MESSAGES, before_.c_str()); }
  MessageLanguage(const MessageLanguage&) = delete;
  MessageLanguage& operator=(const MessageLanguage&) = delete;

  /// Whether the system has the locale.
  bool chosen() const { return chosen_; }

 private:
  std::string before_;
  ScopedEnv language_;
  ScopedEnv all_;
  bool chosen_ = false;
};

/// The separator between a folder and a name in a path's text.
constexpr const char* separator = "/";

#endif

#ifdef _WIN32
// ---- What the tests need of the system (Windows) -------------------------------------------

/// Windows has no pipes in folders: its named pipes live under \\.\pipe\ (see the tests at the
/// end).
bool make_named_pipe(const std::filesystem::path& /*path*/) { return false; }

/// A device, which the system names in every folder: no file.
const std::filesystem::path a_device = L"NUL";

/// The options that make this program (main, at the end) the other process of a test: it opens
/// the file named after the option and tries its lock once, exiting with what it found, or
/// appends the text named last, exiting 0 when it did.
constexpr const char* lock_probe_option = "--lock-probe";
constexpr const char* append_probe_option = "--append-probe";

std::wstring this_program() {
  std::wstring name(32768, L'\0');
  name.resize(::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
  return name;
}

/// Runs this program with `arguments` (each quoted, none holding a quote) and returns its exit
/// status, -1 when it could not run.
int run_this_program(const std::vector<std::wstring>& arguments) {
  const std::wstring program = this_program();
  std::wstring command = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) command += L" \"" + argument + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
    return -1;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const bool known = ::GetExitCodeProcess(process.hProcess, &status) != 0;
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return known ? static_cast<int>(status) : -1;
}

/// What another process of this program finds when it opens `path` and tries its lock once.
int lock_in_another_process(const std::filesystem::path& path) {
  return run_this_program({path_from_utf8(lock_probe_option).wstring(), path.wstring()});
}

/// Has another process of this program open `path` and append `text`; 0 when it did.
int append_in_another_process(const std::filesystem::path& path, const std::string& text) {
  return run_this_program({path_from_utf8(append_probe_option).wstring(), path.wstring(),
                           path_from_utf8(text).wstring()});
}

// The console event of each request.
constexpr std::pair<EndSignal, DWORD> console_events[] = {
    {EndSignal::interrupt, CTRL_C_EVENT},
    {EndSignal::terminate, CTRL_SHUTDOWN_EVENT},
    {EndSignal::hang_up, CTRL_CLOSE_EVENT}};

DWORD console_event(EndSignal signal) {
  const auto* found = std::find_if(std::begin(console_events), std::end(console_events),
                                   [&](const auto& known) { return known.first == signal; });
  return found != std::end(console_events) ? found->second : CTRL_C_EVENT;
}

/// Asks this process to end as Windows does: it starts a thread in the process on kernel32's
/// CtrlRoutine, which calls the console handlers. (GenerateConsoleCtrlEvent sends only Ctrl+C
/// and Ctrl+Break, and only through a console.)
void send_to_this_process(EndSignal signal) {
  // Through a function pointer of no type, as GetProcAddress's result is meant to be cast.
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  ASSERT_NE(routine, nullptr);
  const HANDLE thread = ::CreateThread(
      nullptr, 0, routine, reinterpret_cast<void*>(static_cast<ULONG_PTR>(console_event(signal))),
      0, nullptr);
  ASSERT_NE(thread, nullptr);
  ::CloseHandle(thread);
}

/// Windows sends no request to a thread: each comes on a thread of its own. This sends one and
/// gives it a moment to reach the handlers, so that a test sees what it would have done.
void send_to_this_thread(EndSignal signal) {
  send_to_this_process(signal);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

/// Whether a death test's status is that of a program ended by `signal`, unhandled: whatever the
/// event, Windows ends it with STATUS_CONTROL_C_EXIT.
std::function<bool(int)> ended_by(EndSignal /*signal*/) {
  return ::testing::ExitedWithCode(static_cast<int>(STATUS_CONTROL_C_EXIT));
}

/// Whether a death test's status is that of a program ended by abort(): the C runtime exits 3.
std::function<bool(int)> aborted() { return ::testing::ExitedWithCode(3); }

/// A function of the HTTP client library, which loading it must find.
constexpr const char* http_client_function = "WinHttpOpen";

/// Whether a removed file that is still open can still be opened by its name: Windows refuses
/// such an open (or has removed the name at once), but Wine opens it until its last handle
/// closes.
bool removed_names_stay_open() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

/// Has the environment ask for messages in `locale` while it lives, then gives the messages
/// back the language they had. Windows needs no locale installed to show a language.
class MessageLanguage {
 public:
  explicit MessageLanguage(const char* locale) {
    language_.emplace("LANGUAGE", nullptr);
    all_.emplace("LC_ALL", locale);
    choose_message_language();
  }
  ~MessageLanguage() {
    all_.reset();
    language_.reset();
    choose_message_language();
  }
  MessageLanguage(const MessageLanguage&) = delete;
  MessageLanguage& operator=(const MessageLanguage&) = delete;

  bool chosen() const { return true; }

 private:
  std::optional<ScopedEnv> language_;
  std::optional<ScopedEnv> all_;
};

/// The separator between a folder and a name in a path's text.
constexpr const char* separator = "\\";

#endif

// ---- Helpers written over platform.h --------------------------------------------------------

constexpr auto failing_test_bound = std::chrono::seconds(10);

/// Waits until `done` holds; the bound only matters when a test fails.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + failing_test_bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

/// Counts the calls an EndSignalNotice makes, from whatever thread it makes them.
class Calls {
 public:
  std::function<void()> counter() {
    return [this] {
      const std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  /// Waits until at least `count` calls came; the bound only matters when a test fails.
  bool reach(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, failing_test_bound, [&] { return count_ >= count; });
  }
  int count() {
    const std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

std::string content_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// ---- Record files --------------------------------------------------------------------------

TEST(AppendFile, NeverWaitsToOpenAPipe) {
  ScopedTempDir dir;
  const std::filesystem::path pipe = dir.path() / "pipe.ris";
  if (!make_named_pipe(pipe)) GTEST_SKIP() << "this system has no pipes with names";
  EXPECT_EQ(path_kind(pipe), PathKind::other);
  // A blocking open would wait here for a reader that never comes.
  const AppendFile file(pipe);
  if (file.is_open()) {
    EXPECT_FALSE(file.facts().regular);
  }
}

TEST(AppendFile, CreatesAMissingFileAndSaysThatItDid) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "new.ris";
  EXPECT_EQ(path_kind(path), PathKind::missing);
  {
    const AppendFile first(path);
    ASSERT_TRUE(first.is_open()) << first.error().message();
    EXPECT_TRUE(first.created());
    EXPECT_TRUE(first.readable());
  }
  EXPECT_EQ(path_kind(path), PathKind::regular_file);
  const AppendFile again(path);
  ASSERT_TRUE(again.is_open()) << again.error().message();
  EXPECT_FALSE(again.created());
}

TEST(AppendFile, SaysWhyItCannotOpen) {
  ScopedTempDir dir;
  const AppendFile in_missing_folder(dir.path() / "missing" / "a.ris");
  EXPECT_FALSE(in_missing_folder.is_open());
  EXPECT_EQ(in_missing_folder.error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(path_kind(dir.path()), PathKind::other);
  const AppendFile folder(dir.path());
  EXPECT_FALSE(folder.is_open() && folder.facts().regular);
  if (!folder.is_open()) {
    EXPECT_TRUE(folder.error());
  }
}

TEST(AppendFile, FactsSayARegularFileAndItsSize) {
  ScopedTempDir dir;
  AppendFile file(dir.path() / "a.ris");
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.facts().regular);
  EXPECT_EQ(file.facts().size, 0u);
  ASSERT_FALSE(file.append("TY  - BOOK\n"));
  EXPECT_EQ(file.facts().size, 11u);
}

TEST(AppendFile, TheLockIsHeldElsewhereWhileAnotherOpenHoldsIt) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "a.ris";
  {
    AppendFile first(path);
    ASSERT_EQ(first.try_lock(), AppendFile::Lock::taken);
    AppendFile second(path);
    EXPECT_EQ(second.try_lock(), AppendFile::Lock::held_elsewhere);
    EXPECT_EQ(lock_in_another_process(path), static_cast<int>(AppendFile::Lock::held_elsewhere));
  }
  // Closed, the file is free again.
  AppendFile later(path);
  EXPECT_EQ(later.try_lock(), AppendFile::Lock::taken);
}

TEST(AppendFile, ReadsWhereItIsAskedAndFewerAtTheEnd) {
  ScopedTempDir dir;
  AppendFile file(dir.path() / "a.ris");
  ASSERT_FALSE(file.append("0123456789"));
  static const struct {
    std::uint64_t offset;
    std::size_t count;
    std::string expected;
  } cases[] = {
      {0, 4, "0123"}, {3, 4, "3456"}, {6, 8, "6789"}, {10, 4, ""}, {20, 4, ""},
  };
  for (const auto& c : cases) {
    std::string bytes(c.count, '?');
    bytes.resize(file.read_at(bytes.data(), c.count, c.offset));
    EXPECT_EQ(bytes, c.expected) << c.offset;
  }
}

TEST(AppendFile, AppendsAtTheEndWhateverAnotherOpenAppended) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "a.ris";
  AppendFile first(path);
  AppendFile second(path);
  ASSERT_FALSE(first.append("one "));
  ASSERT_FALSE(second.append("two "));
  ASSERT_FALSE(first.append("three"));
  EXPECT_EQ(content_of(path), "one two three");
}

TEST(AppendFile, AppendsAtTheEndWhateverAnotherProcessAppended) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "a.ris";
  AppendFile file(path);
  ASSERT_FALSE(file.append("one "));
  EXPECT_EQ(append_in_another_process(path, "two "), 0);
  ASSERT_FALSE(file.append("three"));
  EXPECT_EQ(content_of(path), "one two three");
}

TEST(AppendFile, TruncateCutsBackAndTheNextAppendFollowsTheCut) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / "a.ris";
  AppendFile file(path);
  ASSERT_FALSE(file.append("kept, cut"));
  ASSERT_FALSE(file.truncate(5));
  EXPECT_EQ(file.facts().size, 5u);
  ASSERT_FALSE(file.append(" again"));
  EXPECT_EQ(content_of(path), "kept, again");
}

TEST(AppendFile, SyncsTheFileAndItsFolder) {
  ScopedTempDir dir;
  AppendFile file(dir.path() / "a.ris");
  ASSERT_FALSE(file.append("TY  - BOOK\n"));
  EXPECT_FALSE(file.sync());
  EXPECT_FALSE(sync_folder(dir.path()));
  EXPECT_TRUE(sync_folder(dir.path() / "missing"));
}

TEST(AppendFile, IsNamedOnlyByThePathThatNamesItNow) {
  ScopedTempDir dir;
  const std::filesystem::path first = dir.path() / "a.ris";
  const std::filesystem::path second = dir.path() / "b.ris";
  const AppendFile file(first);
  EXPECT_TRUE(file.named_by(first));
  EXPECT_FALSE(file.named_by(second));
  std::filesystem::rename(first, second);
  EXPECT_FALSE(file.named_by(first));
  EXPECT_TRUE(file.named_by(second));
  // Another file under the old name is not this one.
  const AppendFile other(first);
  EXPECT_FALSE(file.named_by(first));
  std::filesystem::remove(second);
  if (!removed_names_stay_open()) {
    EXPECT_FALSE(file.named_by(second));
  }
}

// ---- Ending on a signal --------------------------------------------------------------------

constexpr EndSignal end_signals[] = {EndSignal::terminate, EndSignal::interrupt,
                                     EndSignal::hang_up};

TEST(EndSignalNotice, EachRequestCallsTheFunctionInsteadOfEndingTheProgram) {
  for (const EndSignal signal : end_signals) {
    EndSignalNotice notice;
    Calls calls;
    notice.call_on_signal(calls.counter());
    EXPECT_EQ(notice.received(), EndSignal::none);
    send_to_this_process(signal);
    EXPECT_TRUE(calls.reach(1)) << static_cast<int>(signal);
    EXPECT_EQ(notice.received(), signal);
  }
}

TEST(EndSignalNotice, ARequestBeforeAnyFunctionIsToldToTheFirstOneGiven) {
  EndSignalNotice notice;
  send_to_this_process(EndSignal::hang_up);
  ASSERT_TRUE(eventually([&] { return notice.received() == EndSignal::hang_up; }));
  Calls calls;
  notice.call_on_signal(calls.counter());
  EXPECT_TRUE(calls.reach(1));
}

TEST(EndSignalNotice, AnEmptyFunctionStopsTheCalls) {
  Calls calls;
  {
    EndSignalNotice notice;
    notice.call_on_signal(calls.counter());
    notice.call_on_signal({});
    send_to_this_process(EndSignal::terminate);
    ASSERT_TRUE(eventually([&] { return notice.received() == EndSignal::terminate; }));
  }  // the notice's end waits for its thread, which has then seen the request
  EXPECT_EQ(calls.count(), 0);
}

#ifndef _WIN32
TEST(EndSignalNotice, GivesTheRequestsTheirEarlierHandlingBack) {
  std::vector<std::uintptr_t> before;
  for (const EndSignal signal : end_signals) before.push_back(handling_of(signal));
  { const EndSignalNotice notice; }
  std::vector<std::uintptr_t> after;
  for (const EndSignal signal : end_signals) after.push_back(handling_of(signal));
  EXPECT_EQ(after, before);
}
#endif

TEST(EndSignalHold, HoldsARequestOnThisThreadUntilItEnds) {
  const EndSignalNotice notice;
  {
    const EndSignalHold hold;
    send_to_this_thread(EndSignal::terminate);
    EXPECT_EQ(notice.received(), EndSignal::none);
  }
  // Taken as the hold ends (a sanitizer's own handling may defer it a little).
  EXPECT_TRUE(eventually([&] { return notice.received() == EndSignal::terminate; }));
}

TEST(EndSignalNoticeDeathTest, EndByEndsTheProgramAsTheRequestWould) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const EndSignal signal : end_signals) {
    EXPECT_EXIT(
        {
          const EndSignalNotice notice;
          send_to_this_process(signal);
          eventually([&] { return notice.received() != EndSignal::none; });
          EndSignalNotice::end_by(notice.received());
        },
        ended_by(signal), "")
        << static_cast<int>(signal);
  }
}

// ---- Calls into C code that may abort ------------------------------------------------------

void returns(void* ran) { *static_cast<bool*>(ran) = true; }
void aborts(void* /*unused*/) { std::abort(); }
void leaves(void* code) { leave_guarded_call(*static_cast<int*>(code)); }
void aborts_unguarded(void* /*unused*/) {
  const UnguardedStretch allocator;
  std::abort();
}

TEST(GuardedCall, ReturnsZeroWhenTheCallReturns) {
  bool ran = false;
  EXPECT_EQ(call_guarded(&returns, &ran), 0);
  EXPECT_TRUE(ran);
}

TEST(GuardedCall, AnAbortInsideEndsTheCallInsteadOfTheProgram) {
  // Again and again: each abort leaves the next call guarded as well.
  for (int call = 0; call < 3; ++call) EXPECT_EQ(call_guarded(&aborts, nullptr), call_aborted);
}

TEST(GuardedCall, LeavingItReturnsTheCodeGiven) {
  for (int code : {1, 2, 42}) EXPECT_EQ(call_guarded(&leaves, &code), code);
}

TEST(GuardedCallDeathTest, AnAbortOutsideAGuardedCallStillEndsTheProgram) {
  EXPECT_EXIT(
      {
        call_guarded(&aborts, nullptr);
        std::abort();
      },
      aborted(), "");
}

TEST(GuardedCallDeathTest, AnAbortInAnUnguardedStretchEndsTheProgram) {
  EXPECT_EXIT(call_guarded(&aborts_unguarded, nullptr), aborted(), "");
}

TEST(GuardedCallDeathTest, LeavingWhenNoneRunsAborts) {
  EXPECT_EXIT(leave_guarded_call(1), aborted(), "");
}

// ---- Stop watches ---------------------------------------------------------------------------

TEST(StopWatch, ActsOnceWhenStopIsRequestedAndNeverAfterItEnds) {
  std::atomic<int> acted{0};
  {
    std::stop_source stop;
    const StopWatch watch(stop.get_token(), [&] { ++acted; });
    EXPECT_EQ(acted, 0);
    stop.request_stop();
    ASSERT_TRUE(eventually([&] { return acted == 1; }));
  }
  EXPECT_EQ(acted, 1);

  std::stop_source later;
  { const StopWatch ended(later.get_token(), [&] { ++acted; }); }
  later.request_stop();
  EXPECT_EQ(acted, 1) << "a watch that ended still acted";
}

TEST(StopWatch, ActsAtOnceOnAStopRequestedBeforeIt) {
  std::stop_source stop;
  stop.request_stop();
  int acted = 0;
  const StopWatch watch(stop.get_token(), [&] { ++acted; });
  EXPECT_EQ(acted, 1);
}

// The race that hangs std::stop_callback's destructor where the standard library has no futex:
// the stop is requested just as the watch ends.
TEST(StopWatch, AStopRequestedAsTheWatchEndsNeverHangsEither) {
  for (int round = 0; round < 25; ++round) {
    std::stop_source stop;
    std::thread stopper;
    {
      const StopWatch watch(stop.get_token(), [] {});
      stopper = std::thread([&] { stop.request_stop(); });
    }
    stopper.join();
  }
}

// ---- Text encodings ------------------------------------------------------------------------

struct Converted {
  Utf8Converter::Stop stop;
  std::string text;
};

// Converts all of `input`, `room` bytes of output at a time.
Converted convert(const std::string& encoding, const std::string& input, std::size_t room) {
  Utf8Converter converter(encoding);
  const char* in = input.data();
  std::size_t in_left = input.size();
  std::string text;
  for (;;) {
    std::string piece(room, '\0');
    char* out = piece.data();
    std::size_t out_left = room;
    const Utf8Converter::Stop stop = converter.convert(in, in_left, out, out_left);
    text.append(piece.data(), room - out_left);
    if (stop == Utf8Converter::Stop::output_full) continue;
    if (stop == Utf8Converter::Stop::input_used_up) {
      out = piece.data();
      out_left = room;
      const Utf8Converter::Stop finished = converter.finish(out, out_left);
      text.append(piece.data(), room - out_left);
      return {finished, text};
    }
    return {stop, text};
  }
}

TEST(Utf8Converter, ConvertsANamedEncodingIntoUtf8) {
  using Stop = Utf8Converter::Stop;
  static const struct {
    const char* encoding;
    std::string input;
    std::size_t room;
    Stop stop;
    std::string text;
  } cases[] = {
      {"GBK", "\xd6\xd0\xce\xc4", 64, Stop::input_used_up, "中文"},
      {"GB18030", "\xc8\xfd\xcc\xe5", 64, Stop::input_used_up, "三体"},
      {"Big5", "\xa4\xa4\xa4\xe5", 64, Stop::input_used_up, "中文"},
      {"ISO-8859-1", "caf\xe9", 64, Stop::input_used_up, "café"},
      {"GBK", "\xd6\xd0\xce\xc4", 3, Stop::input_used_up, "中文"},  // a character at a time
      {"GBK", "ab\xd6", 64, Stop::incomplete_input, "ab"},
      {"UTF-8", "ab\xff", 64, Stop::invalid_input, "ab"},
  };
  for (const auto& c : cases) {
    const Converted converted = convert(c.encoding, c.input, c.room);
    EXPECT_EQ(converted.stop, c.stop) << c.encoding << " " << c.text;
    EXPECT_EQ(converted.text, c.text) << c.encoding;
  }
}

TEST(Utf8Converter, SaysWhenTheOutputIsFull) {
  Utf8Converter converter("GBK");
  const std::string input = "\xd6\xd0";
  const char* in = input.data();
  std::size_t in_left = input.size();
  char bytes[2];
  char* out = bytes;
  std::size_t out_left = sizeof bytes;
  EXPECT_EQ(converter.convert(in, in_left, out, out_left), Utf8Converter::Stop::output_full);
  EXPECT_EQ(in_left, input.size());
}

TEST(Utf8Converter, RefusesAnEncodingTheSystemDoesNotKnow) {
  EXPECT_THROW(Utf8Converter("no-such-encoding-9"), std::invalid_argument);
}

// ---- Paths ---------------------------------------------------------------------------------

TEST(PathFromUtf8, NamesFilesInChinese) {
  ScopedTempDir dir;
  const std::string name = "三体：地球往事.ris";
  const std::filesystem::path path = dir.path() / path_from_utf8(name);
  {
    AppendFile file(path);
    ASSERT_TRUE(file.is_open()) << file.error().message();
    ASSERT_FALSE(file.append("TY  - BOOK\n"));
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(utf8_of(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_EQ(utf8_of(path), utf8_of(dir.path()) + separator + name);
  EXPECT_EQ(utf8_of(path_from_utf8(name)), name);
  std::FILE* file = open_for_reading(path);
  ASSERT_NE(file, nullptr);
  char bytes[16] = {};
  EXPECT_EQ(std::fread(bytes, 1, sizeof bytes, file), 11u);
  std::fclose(file);
}

TEST(PathFromUtf8, ReadsSeparatorsAsTheSystemDoes) {
  const std::filesystem::path path = path_from_utf8("科幻/三体.ris");
  EXPECT_EQ(utf8_of(path.filename()), "三体.ris");
  EXPECT_EQ(utf8_of(path.parent_path()), "科幻");
  EXPECT_EQ(utf8_of(path.extension()), ".ris");
}

TEST(OpenForReading, SaysWhyAMissingFileCannotBeOpened) {
  ScopedTempDir dir;
  errno = 0;
  EXPECT_EQ(open_for_reading(dir.path() / path_from_utf8("不在.html")), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(OpenRegularForReading, ReadsARegularFile) {
  ScopedTempDir dir;
  const std::filesystem::path path = dir.path() / path_from_utf8("饼干");
  std::ofstream(path, std::ios::binary) << "sid=made-up";
  const RegularFileOpen opened = open_regular_for_reading(path);
  ASSERT_NE(opened.file, nullptr) << opened.error.message();
  EXPECT_TRUE(opened.regular);
  char bytes[32];
  const std::size_t count = std::fread(bytes, 1, sizeof bytes, opened.file);
  std::fclose(opened.file);
  EXPECT_EQ(std::string(bytes, count), "sid=made-up");
}

TEST(OpenRegularForReading, LeavesAnythingButARegularFileUnreadWithoutWaiting) {
  ScopedTempDir dir;
  const std::filesystem::path pipe = dir.path() / "pipe";
  // An open for reading would wait here for a writer that never comes.
  const bool has_pipe = make_named_pipe(pipe);
  for (const std::filesystem::path& path : {dir.path(), a_device, has_pipe ? pipe : a_device}) {
    const RegularFileOpen opened = open_regular_for_reading(path);
    EXPECT_EQ(opened.file, nullptr) << path;
    if (opened.file != nullptr) std::fclose(opened.file);
    EXPECT_FALSE(opened.regular) << path;
  }
  const RegularFileOpen missing = open_regular_for_reading(dir.path() / "missing");
  EXPECT_EQ(missing.file, nullptr);
  EXPECT_TRUE(missing.regular);
  EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
}

// ---- Message catalogues ------------------------------------------------------------------

constexpr const char* test_domain = "quorvel2ris-platform-test";

TEST(MessageCatalogue, GivesTheBoundCataloguesTextsInTheChosenLanguage) {
  ScopedTempDir dir;
  using namespace std::string_literals;
  write_catalogue(dir.path() / "zh_CN" / "LC_MESSAGES" / (std::string(test_domain) + ".mo"),
                  {{"",
                    "Content-Type: text/plain; charset=UTF-8\n"
                    "Plural-Forms: nplurals=2; plural=(n != 1);\n"},
                   {"the address is empty", "地址是空的"},
                   {"one record\0{0} records"s, "一条记录\0{0} 条记录"s}});
  const MessageLanguage chinese("zh_CN.UTF-8");
  ASSERT_TRUE(chinese.chosen()) << "the zh_CN.UTF-8 locale is missing: run scripts/install-deps";
  bind_message_catalogue(test_domain, dir.path());
  EXPECT_STREQ(catalogue_text(test_domain, "the address is empty"), "地址是空的");
  EXPECT_STREQ(catalogue_text(test_domain, "not in the catalogue"), "not in the catalogue");
  EXPECT_STREQ(catalogue_plural(test_domain, "one record", "{0} records", 1), "一条记录");
  EXPECT_STREQ(catalogue_plural(test_domain, "one record", "{0} records", 3), "{0} 条记录");
  EXPECT_STREQ(catalogue_plural(test_domain, "one file", "{0} files", 1), "one file");
  EXPECT_STREQ(catalogue_plural(test_domain, "one file", "{0} files", 2), "{0} files");
}

TEST(MessageCatalogue, GivesTheEnglishTextsInTheCLanguage) {
  ScopedTempDir dir;
  write_catalogue(
      dir.path() / "zh_CN" / "LC_MESSAGES" / (std::string(test_domain) + ".mo"),
      {{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"the address is empty", "地址是空的"}});
  const MessageLanguage english("C");
  bind_message_catalogue(test_domain, dir.path());
  EXPECT_STREQ(catalogue_text(test_domain, "the address is empty"), "the address is empty");
}

// ---- Everything else -----------------------------------------------------------------------

TEST(UserConfigFolder, IsAnAbsoluteFolderOrNone) {
  const std::filesystem::path folder = user_config_folder();
  EXPECT_TRUE(folder.empty() || folder.is_absolute()) << folder;
}

TEST(ProgramFolder, HoldsTheRunningProgram) {
  const std::filesystem::path folder = program_folder();
  EXPECT_TRUE(folder.is_absolute()) << folder;
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
}

TEST(SharedLibrary, TheHttpClientLibraryLoadsWithItsFunctions) {
  void* const library = open_shared_library(http_client_library());
  ASSERT_NE(library, nullptr);
  EXPECT_NE(shared_library_symbol(library, http_client_function), nullptr);
  EXPECT_EQ(shared_library_symbol(library, "curl_no_such_function"), nullptr);
}

TEST(SharedLibrary, AMissingLibraryIsARuntimeError) {
  EXPECT_THROW(open_shared_library("libquorvel-no-such-library.so.0"), std::runtime_error);
}

// ---- What POSIX systems add ----------------------------------------------------------------
#ifndef _WIN32

TEST(UserConfigFolder, IsXdgConfigHomeWhenAbsoluteElseConfigInTheHomeFolder) {
  static const struct {
    const char* xdg_config_home;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/settings", "/home/me", "/settings"},
      {"relative/settings", "/home/me", "/home/me/.config"},
      {"", "/home/me", "/home/me/.config"},
      {nullptr, "/home/me", "/home/me/.config"},
  };
  for (const auto& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg_config_home);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_config_folder(), c.expected)
        << (c.xdg_config_home ? c.xdg_config_home : "unset");
  }
}

TEST(GraphicalDisplay, IsThereWhenAnX11OrWaylandDisplayIsNamed) {
  static const struct {
    const char* display;
    const char* wayland_display;
    bool expected;
  } cases[] = {
      {":0", nullptr, true},     {nullptr, "wayland-0", true},
      {":1", "wayland-0", true}, {nullptr, nullptr, false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const ScopedEnv display("DISPLAY", c.display);
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    EXPECT_EQ(graphical_display_present(), c.expected)
        << (c.display ? c.display : "unset") << " "
        << (c.wayland_display ? c.wayland_display : "unset");
  }
}

#endif

// ---- What Windows adds ---------------------------------------------------------------------
#ifdef _WIN32

// The console handlers are called newest first, so a handler given before the notice hears a
// request only once the notice's is gone.
std::atomic<int> heard_by_earlier_handler{0};
BOOL WINAPI earlier_handler(DWORD /*event*/) {
  ++heard_by_earlier_handler;
  return TRUE;
}

TEST(EndSignalNotice, GivesTheRequestsTheirEarlierHandlingBack) {
  heard_by_earlier_handler = 0;
  ASSERT_TRUE(::SetConsoleCtrlHandler(&earlier_handler, TRUE));
  {
    const EndSignalNotice notice;
    send_to_this_process(EndSignal::interrupt);
    ASSERT_TRUE(eventually([&] { return notice.received() == EndSignal::interrupt; }));
  }
  EXPECT_EQ(heard_by_earlier_handler.load(), 0);
  send_to_this_process(EndSignal::interrupt);
  EXPECT_TRUE(eventually([] { return heard_by_earlier_handler.load() == 1; }));
  ::SetConsoleCtrlHandler(&earlier_handler, FALSE);
}

/// A named pipe of one instance, \\.\pipe\quorvel2ris-ID-PROCESS, served while it lasts.
class NamedPipe {
 public:
  explicit NamedPipe(const std::wstring& id)
      : name_(L"\\\\.\\pipe\\quorvel2ris-" + id + L"-" + std::to_wstring(::GetCurrentProcessId())),
        server_(::CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   0, 0, 0, nullptr)) {}
  ~NamedPipe() {
    if (served()) ::CloseHandle(server_);
  }
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  bool served() const { return server_ != INVALID_HANDLE_VALUE; }
  std::filesystem::path path() const { return name_; }

 private:
  std::wstring name_;
  HANDLE server_;
};

TEST(AppendFile, NeverWaitsToOpenANamedPipe) {
  const NamedPipe pipe(L"test");
  ASSERT_TRUE(pipe.served());
  const std::filesystem::path name = pipe.path();
  {
    // The one instance is free: opened at once, and no regular file.
    const AppendFile first{std::filesystem::path(name)};
    ASSERT_TRUE(first.is_open()) << first.error().message();
    EXPECT_FALSE(first.facts().regular);
    EXPECT_EQ(path_kind(std::filesystem::path(name)), PathKind::other);
    // None is free: refused at once, never waited for.
    const AppendFile second{std::filesystem::path(name)};
    EXPECT_FALSE(second.is_open());
  }
}

TEST(OpenRegularForReading, LeavesANamedPipeUnreadWithoutWaiting) {
  const NamedPipe pipe(L"read-test");
  ASSERT_TRUE(pipe.served());
  // Once while its one instance is free, once while it is taken.
  const RegularFileOpen first = open_regular_for_reading(pipe.path());
  const AppendFile taking{pipe.path()};
  const RegularFileOpen second = open_regular_for_reading(pipe.path());
  for (const RegularFileOpen& opened : {first, second}) {
    EXPECT_EQ(opened.file, nullptr);
    EXPECT_FALSE(opened.regular);
  }
}

#endif

}  // namespace
}  // namespace quorvel::platform

#ifdef _WIN32
int main(int argc, char** argv) {
  // The other process of lock_in_another_process and append_in_another_process. Its arguments
  // are UTF-8: the test programs run in the UTF-8 code page.
  using quorvel::platform::AppendFile;
  using quorvel::platform::path_from_utf8;
  if (argc == 3 && std::string(argv[1]) == quorvel::platform::lock_probe_option) {
    AppendFile other(path_from_utf8(argv[2]));
    return static_cast<int>(other.try_lock());
  }
  if (argc == 4 && std::string(argv[1]) == quorvel::platform::append_probe_option) {
    AppendFile other(path_from_utf8(argv[2]));
    return other.append(argv[3]) ? 1 : 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
#endif
