// The operating system's side of platform.h, for 64-bit Windows (cross-built with mingw-w64 and
// tested under Wine). Every path reaches the system through its wide (UTF-16) form; the program's
// text is UTF-8 throughout, and the manifest (windows/utf8.manifest) makes that the process's
// code page too.
#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>
// The C library's descriptors over a system handle.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mo_catalogue.h"
#include "platform/platform.h"

namespace quorvel::platform {
namespace {

// The errno value nearest to a Windows error, so that errors compare with std::errc and read as
// they do on Linux (the C library's English words).
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_DELETE_PENDING:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_PIPE_BUSY:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    default:
      return EIO;
  }
}

std::error_code error_of(DWORD error) { return {errno_of(error), std::generic_category()}; }

std::error_code last_error() { return error_of(::GetLastError()); }

[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(last_error(), what);
}

// UTF-8 text in Windows' wide form.
std::wstring wide_of(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Windows' words for `error`, in UTF-8, without the line break they end with.
std::string words_of(DWORD error) {
  wchar_t* words = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
  if (length == 0 || words == nullptr) return "error " + std::to_string(error);
  std::filesystem::path text(std::wstring(words, length));
  ::LocalFree(words);
  std::string utf8 = utf8_of(text);
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) {
    utf8.pop_back();
  }
  return utf8;
}

// Every kind of sharing: a reference manager may read the file while a capture holds it open,
// and the user may rename or remove it meanwhile, as on Linux.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what `path` names to look at it only (a folder too), links followed; invalid when it
// cannot.
HANDLE open_to_look_at(const std::filesystem::path& path) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Closes a handle when it goes.
struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) ::CloseHandle(handle);
  }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

}  // namespace

// ---- Paths ---------------------------------------------------------------------------------

std::FILE* open_for_reading(const std::filesystem::path& file) {
  return ::_wfopen(file.c_str(), L"rb");
}

RegularFileOpen open_regular_for_reading(const std::filesystem::path& file) {
  // Backup semantics open a folder too, so that it is told apart from a file that cannot be
  // opened; a named pipe's open never waits, and fails while every instance is taken.
  OwnedHandle handle(::CreateFileW(file.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_PIPE_BUSY) return {nullptr, false, {}};
    return {nullptr, true, error_of(error)};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK) return {nullptr, false, {}};
  if (!::GetFileInformationByHandle(handle.get(), &information))
    return {nullptr, true, last_error()};
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {nullptr, false, {}};
  // The C library's descriptor takes the handle over, and the stream the descriptor.
  const int descriptor =
      ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (descriptor < 0) return {nullptr, true, {EMFILE, std::generic_category()}};
  handle.release();
  std::FILE* stream = ::_fdopen(descriptor, "rb");
  if (stream == nullptr) {
    const std::error_code error{errno, std::generic_category()};
    ::_close(descriptor);
    return {nullptr, true, error};
  }
  return {stream, true, {}};
}

// ---- Record files --------------------------------------------------------------------------

PathKind path_kind(const std::filesystem::path& path) {
  const OwnedHandle handle(open_to_look_at(path));
  if (handle.get() == INVALID_HANDLE_VALUE) {
    // A named pipe whose every instance is taken is there all the same.
    return ::GetLastError() == ERROR_PIPE_BUSY ? PathKind::other : PathKind::missing;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK ||
      !::GetFileInformationByHandle(handle.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return PathKind::other;
  }
  return PathKind::regular_file;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  // Windows cannot flush a folder: its file systems journal the folder's list themselves, so
  // this counts as done once the folder is there.
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {ENOTDIR, std::generic_category()};
  return {};
}

namespace {

// An AppendFile's handle is the system's file handle.
HANDLE file_handle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr): a handle
}

// Opens for writing and, where the user may, for reading; `readable` says which it got, and
// `created` whether the open made the file (OPEN_ALWAYS tells, at once). Writing access includes
// FILE_WRITE_DATA, which cutting the file back needs; the appends go to the end of the file all
// the same (AppendFile::append). CreateFileW never waits: a named pipe without a free instance
// is refused (ERROR_PIPE_BUSY) at once.
HANDLE open_for_append(const std::filesystem::path& path, bool& readable, bool& created) {
  readable = true;
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A file the user may write but not read is still appended to, unexamined.
  if (handle == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    handle = ::CreateFileW(path.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    readable = false;
  }
  created = handle != INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_ALREADY_EXISTS;
  return handle;
}

// The lock is one byte far past any end the file will reach. Windows' locks are mandatory: a
// lock on the file's bytes themselves would keep reference managers from reading it while a
// capture writes.
constexpr DWORD lock_offset_high = 0x40000000;  // 2^62

OVERLAPPED lock_position() {
  OVERLAPPED position{};
  position.OffsetHigh = lock_offset_high;
  return position;
}

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& path) {
  const HANDLE handle = open_for_append(path, readable_, created_);
  if (handle == INVALID_HANDLE_VALUE) {
    error_ = last_error();
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(handle);
}

AppendFile::~AppendFile() {
  if (!is_open()) return;
  // Windows releases a closed handle's locks only when it gets round to it; a capture that
  // follows at once must find the file free.
  OVERLAPPED position = lock_position();
  ::UnlockFileEx(file_handle(handle_), 0, 1, 0, &position);
  ::CloseHandle(file_handle(handle_));
}

AppendFile::Facts AppendFile::facts() const {
  const HANDLE handle = file_handle(handle_);
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(handle) != FILE_TYPE_DISK) return {false, 0};
  if (!::GetFileInformationByHandle(handle, &information)) throw_last_error("GetFileInformation");
  const bool regular = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return {regular, (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow};
}

AppendFile::Lock AppendFile::try_lock() {
  OVERLAPPED position = lock_position();
  if (::LockFileEx(file_handle(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                   0, &position)) {
    return Lock::taken;
  }
  const DWORD error = ::GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Lock::held_elsewhere
                                                                    : Lock::unsupported;
}

std::size_t AppendFile::read_at(char* bytes, std::size_t count, std::uint64_t offset) const {
  std::size_t done = 0;
  while (done < count) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(file_handle(handle_), bytes + done, wanted, &read, &position)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      throw_last_error("ReadFile");
    }
    if (read == 0) break;
    done += read;
  }
  return done;
}

std::error_code AppendFile::append(std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    // Both offsets all ones: at the end of the file as it is at the write, whoever else wrote
    // (documented as the same as an open for FILE_APPEND_DATA alone).
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(text.size() - written, 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(file_handle(handle_), text.data() + written, wanted, &done, &at_end)) {
      return last_error();
    }
    // Nothing written and no error: the device takes no more.
    if (done == 0) return {EIO, std::generic_category()};
    written += done;
  }
  return {};
}

std::error_code AppendFile::truncate(std::uint64_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(file_handle(handle_), position, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(file_handle(handle_))) {
    return last_error();
  }
  return {};
}

std::error_code AppendFile::sync() {
  if (!::FlushFileBuffers(file_handle(handle_))) return last_error();
  return {};
}

bool AppendFile::named_by(const std::filesystem::path& path) const {
  // A file's identity is its volume's serial number and its index there, as a device and an
  // inode are on Linux.
  BY_HANDLE_FILE_INFORMATION opened{};
  BY_HANDLE_FILE_INFORMATION named{};
  const OwnedHandle handle(open_to_look_at(path));
  if (handle.get() == INVALID_HANDLE_VALUE ||
      !::GetFileInformationByHandle(file_handle(handle_), &opened) ||
      !::GetFileInformationByHandle(handle.get(), &named)) {
    return false;
  }
  // Wine forgets the volume of a handle whose file was renamed, and says 0; a volume of serial 0
  // is unknown then, and the index alone tells.
  const bool same_volume =
      opened.dwVolumeSerialNumber == named.dwVolumeSerialNumber || opened.dwVolumeSerialNumber == 0;
  return same_volume && opened.nFileIndexHigh == named.nFileIndexHigh &&
         opened.nFileIndexLow == named.nFileIndexLow;
}

// ---- Ending on a signal --------------------------------------------------------------------
//
// Windows asks a program to end through console control events: Ctrl+C and Ctrl+Break (an
// interrupt), the console window's closing (a hang-up: its terminal went away, as SIGHUP
// says on POSIX systems), the user's logging off and the system's shutting down (a terminate).
// The system calls the handlers on a thread it starts for the event, never on a thread of the
// program's, and ends the program (STATUS_CONTROL_C_EXIT) when none of them handles it; after
// a close, log-off or shutdown event it ends the program as soon as the handler returns, or a
// few seconds later.
//
// A hold therefore has no thread of its own to shield: while any hold lives, the handlers
// wait for the last one to end before they act, so a write is never cut short by the event. The
// notice's handler then tells its own thread, which calls the function given, as on POSIX
// systems; for the events after which Windows ends the program, its handler waits until the
// program ends itself (the window's Quit, then end_by) or the notice ends.

namespace {

// The event's request.
EndSignal request_of_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return EndSignal::interrupt;
    case CTRL_CLOSE_EVENT:
      return EndSignal::hang_up;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return EndSignal::terminate;
    default:
      return EndSignal::none;
  }
}

// The holds living now, in the whole process.
struct Holds {
  std::mutex mutex;
  std::condition_variable ended;
  int living = 0;

  void wait_until_none() {
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return living == 0; });
  }
};

Holds& holds() {
  static Holds every;
  return every;
}

// The handler that makes an event wait for the holds when no notice lives; it then passes the
// event on, to the handlers before it or the system's default.
BOOL WINAPI wait_for_holds(DWORD /*event*/) {
  holds().wait_until_none();
  return FALSE;
}

}  // namespace

struct EndSignalHold::Saved {};

EndSignalHold::EndSignalHold() {
  // Registered once, at the first hold, and kept: it passes every event on.
  static const bool registered = ::SetConsoleCtrlHandler(&wait_for_holds, TRUE) != 0;
  (void)registered;
  const std::lock_guard lock(holds().mutex);
  ++holds().living;
}

EndSignalHold::~EndSignalHold() {
  {
    const std::lock_guard lock(holds().mutex);
    --holds().living;
  }
  holds().ended.notify_all();
}

namespace {

// The last request that came to the one notice living at a time, as an EndSignal.
std::atomic<int> last_end_signal{0};

// What the notice shares with its handler and its thread.
struct NoticeState {
  std::mutex mutex;  // over all below
  std::condition_variable changed;
  std::function<void()> notify;
  int waiting = 0;         // requests come that the thread has not yet told of
  bool unnoticed = false;  // a request came while no function was given
  bool ending = false;     // the notice is ending
  std::thread thread;

  void watch() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return waiting > 0 || ending; });
      if (waiting > 0) {
        waiting = 0;
        if (notify) {
          notify();
        } else {
          unnoticed = true;
        }
      }
      if (ending) return;
    }
  }

  // Called on the system's thread for the event.
  void note(DWORD event) {
    holds().wait_until_none();
    last_end_signal.store(static_cast<int>(request_of_event(event)));
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
      // Returning would let Windows end the program before it has finished.
      changed.wait(lock, [&] { return ending; });
    }
  }
};

}  // namespace

struct EndSignalNotice::Watch : NoticeState {};

namespace {

// The living notice's watch, for its handler, and how many calls of the handler are running:
// the notice outlives them.
std::atomic<NoticeState*> living_watch{nullptr};
std::atomic<int> running_handlers{0};

BOOL WINAPI note_end_event(DWORD event) {
  if (request_of_event(event) == EndSignal::none) return FALSE;
  ++running_handlers;
  NoticeState* const watch = living_watch.load();
  if (watch != nullptr) watch->note(event);
  --running_handlers;
  return watch != nullptr ? TRUE : FALSE;
}

}  // namespace

EndSignalNotice::EndSignalNotice() : watch_(std::make_unique<Watch>()) {
  last_end_signal.store(0);
  living_watch.store(watch_.get());
  watch_->thread = std::thread([watch = watch_.get()] { watch->watch(); });
  if (!::SetConsoleCtrlHandler(&note_end_event, TRUE)) {
    const std::error_code error = last_error();
    {
      const std::lock_guard lock(watch_->mutex);
      watch_->ending = true;
    }
    watch_->changed.notify_all();
    watch_->thread.join();
    living_watch.store(nullptr);
    throw std::system_error(error, "SetConsoleCtrlHandler");
  }
}

EndSignalNotice::~EndSignalNotice() {
  // The handler waiting on a close event returns first: Wine holds its list of handlers while
  // one runs, so removing ours waits for it. No call of the handler outlives the notice.
  {
    const std::lock_guard lock(watch_->mutex);
    watch_->ending = true;
  }
  watch_->changed.notify_all();
  ::SetConsoleCtrlHandler(&note_end_event, FALSE);
  living_watch.store(nullptr);
  while (running_handlers.load() > 0) std::this_thread::yield();
  watch_->thread.join();
}

void EndSignalNotice::call_on_signal(std::function<void()> notify) {
  const std::lock_guard lock(watch_->mutex);
  watch_->notify = std::move(notify);
  if (watch_->notify && watch_->unnoticed) {
    watch_->unnoticed = false;
    watch_->notify();
  }
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): one notice's, not the class's
EndSignal EndSignalNotice::received() const {
  return static_cast<EndSignal>(last_end_signal.load());
}

void EndSignalNotice::end_by(EndSignal /*signal*/) {
  // What the system's own handling does with an event no handler takes, whichever it is.
  ::ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

// ---- Calls into C code that may abort ------------------------------------------------------
//
// While a guarded call runs, SIGABRT on its thread jumps back to just before the call. The C
// runtime raises SIGABRT on the aborting thread itself, holding no lock while the handler runs,
// and gives the signal its default handling back before it calls the handler, so each call
// catches it anew. The allocator's aborts run in an UnguardedStretch.

constinit thread_local void* detail::running_guarded_call = nullptr;

namespace {

std::jmp_buf* running_call() { return static_cast<std::jmp_buf*>(detail::running_guarded_call); }

using SignalHandler = void (*)(int);
SignalHandler handler_before_ours = SIG_DFL;

extern "C" void leave_call_on_abort(int signal) {
  if (std::jmp_buf* call = running_call()) std::longjmp(*call, call_aborted);
  // Not a guarded call's abort: let it end the program as it would have without us.
  std::signal(SIGABRT, handler_before_ours);
  std::raise(signal);
}

void catch_aborts() {
  static const bool quiet = [] {
    // A failed assertion or an abort() would otherwise show a modal message box in a program
    // without a console, waiting for a click the parse cannot give.
    _set_error_mode(_OUT_TO_STDERR);
#if defined(_UCRT) || __MSVCRT_VERSION__ >= 0x800
    _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
#endif
    const SignalHandler before = std::signal(SIGABRT, &leave_call_on_abort);
    if (before != SIG_ERR) handler_before_ours = before;
    return true;
  }();
  (void)quiet;
  std::signal(SIGABRT, &leave_call_on_abort);
}

}  // namespace

int call_guarded(void (*call)(void*), void* context) {
  catch_aborts();
  std::jmp_buf jump;
  if (const int left = setjmp(jump)) {
    detail::running_guarded_call = nullptr;
    return left;
  }
  detail::running_guarded_call = &jump;
  call(context);
  detail::running_guarded_call = nullptr;
  return 0;
}

void leave_guarded_call(int code) {
  if (running_call() == nullptr) std::abort();
  std::longjmp(*running_call(), code);
}

}  // namespace quorvel::platform

// gumbo's failed assertions come here (windows/third_party/gumbo_assert/assert.h): they leave
// the guarded call on this thread as an abort would, without going through SIGABRT, whose
// handling is the whole program's and is reset before each call of the handler. The words are
// the C library's own.
extern "C" void quorvel_assertion_failed(const char* expression, const char* file, unsigned line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", expression, file, line);
  if (std::jmp_buf* call = quorvel::platform::running_call()) {
    std::longjmp(*call, quorvel::platform::call_aborted);
  }
  std::abort();
}

namespace quorvel::platform {

// ---- Message catalogues ------------------------------------------------------------------
//
// Debian's mingw-w64 has no libintl, so the catalogues (the same .mo files as on Linux) are read
// by MoCatalogue, and the language is chosen as GNU gettext chooses it, with Windows' display
// language where a POSIX system would have its "C" locale.

namespace {

// The languages asked for, in order ("zh_CN", "en_US"); empty for English.
std::vector<std::string> chosen_languages;

struct BoundCatalogue {
  std::filesystem::path folder;
  std::shared_ptr<const MoCatalogue> catalogue;  // null until looked for, or when none is there
  bool looked = false;
};

std::mutex catalogues_mutex;  // over the two below and chosen_languages
std::map<std::string, BoundCatalogue, std::less<>> bound_catalogues;
// Every catalogue ever read: a text handed out stays valid, whatever is bound or chosen later.
std::vector<std::shared_ptr<const MoCatalogue>> read_catalogues;

const char* environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

// Windows' display language as a locale name ("zh_CN"), with Simplified Chinese after any other
// Chinese: the one Chinese catalogue is the nearest for a reader of Traditional Chinese too.
std::vector<std::string> display_languages() {
  const LANGID language = ::GetUserDefaultUILanguage();
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  std::vector<std::string> languages;
  if (::LCIDToLocaleName(MAKELCID(language, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0) {
    std::string text = utf8_of(std::filesystem::path(name));
    for (char& c : text) {
      if (c == '-') c = '_';
    }
    languages.push_back(text);
  }
  if (PRIMARYLANGID(language) == LANG_CHINESE &&
      (languages.empty() || languages.front() != "zh_CN")) {
    languages.emplace_back("zh_CN");
  }
  return languages;
}

// The names to look for a language's catalogue under: "zh_CN.UTF-8@x", then "zh_CN", then "zh".
std::vector<std::string> catalogue_names(const std::string& language) {
  std::vector<std::string> names{language};
  const std::string plain = language.substr(0, language.find_first_of(".@"));
  if (plain != language) names.push_back(plain);
  const std::string bare = plain.substr(0, plain.find('_'));
  if (bare != plain) names.push_back(bare);
  return names;
}

// Splits LANGUAGE's list ("zh_CN:en").
std::vector<std::string> language_list(const std::string& list) {
  std::vector<std::string> languages;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (end > start) languages.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return languages;
}

// The catalogue bound for `domain`, read at the first look-up after a binding or a choice.
const MoCatalogue* catalogue_of(const char* domain) {
  const std::lock_guard lock(catalogues_mutex);
  const auto bound = bound_catalogues.find(domain);
  if (bound == bound_catalogues.end() || bound->second.folder.empty()) return nullptr;
  BoundCatalogue& entry = bound->second;
  if (!entry.looked) {
    entry.looked = true;
    entry.catalogue = nullptr;
    for (const std::string& language : chosen_languages) {
      for (const std::string& name : catalogue_names(language)) {
        const std::filesystem::path file = entry.folder / path_from_utf8(name) / "LC_MESSAGES" /
                                           path_from_utf8(std::string(domain) + ".mo");
        if (auto catalogue = MoCatalogue::read(file)) {
          entry.catalogue = std::make_shared<const MoCatalogue>(std::move(*catalogue));
          read_catalogues.push_back(entry.catalogue);
          return entry.catalogue.get();
        }
      }
    }
  }
  return entry.catalogue.get();
}

}  // namespace

void choose_message_language() {
  // As GNU gettext: the locale is LC_ALL's, else LC_MESSAGES', else LANG's; in the C locale the
  // messages are English whatever LANGUAGE says, else LANGUAGE's list comes first. Where none
  // names a locale, Windows' display language is the user's.
  std::vector<std::string> languages;
  const char* locale = environment("LC_ALL");
  if (locale == nullptr) locale = environment("LC_MESSAGES");
  if (locale == nullptr) locale = environment("LANG");
  const std::string name = locale != nullptr ? locale : "";
  if (name != "C" && name != "POSIX") {
    if (const char* list = environment("LANGUAGE")) languages = language_list(list);
    if (locale != nullptr) {
      languages.push_back(name);
    } else {
      for (std::string& language : display_languages()) languages.push_back(std::move(language));
    }
  }
  const std::lock_guard lock(catalogues_mutex);
  chosen_languages = std::move(languages);
  for (auto& [domain, entry] : bound_catalogues) entry.looked = false;
}

void bind_message_catalogue(const char* domain, const std::filesystem::path& folder) {
  // Windows has no system folder of catalogues: an empty folder leaves the messages English.
  const std::lock_guard lock(catalogues_mutex);
  BoundCatalogue& entry = bound_catalogues[domain];
  entry.folder = folder;
  entry.looked = false;
}

const char* catalogue_text(const char* domain, const char* english) {
  const MoCatalogue* catalogue = catalogue_of(domain);
  const char* translation = catalogue != nullptr ? catalogue->text(english) : nullptr;
  return translation != nullptr ? translation : english;
}

const char* catalogue_plural(const char* domain, const char* english, const char* english_plural,
                             unsigned long count) {
  const MoCatalogue* catalogue = catalogue_of(domain);
  const char* translation =
      catalogue != nullptr ? catalogue->plural(english, english_plural, count) : nullptr;
  if (translation != nullptr) return translation;
  return count == 1 ? english : english_plural;
}

// ---- Everything else -----------------------------------------------------------------------

std::filesystem::path user_config_folder() {
  // XDG_CONFIG_HOME, when a user (or a test) sets it, names the folder as on Linux, so that one
  // variable moves the settings on both systems; Windows' own place is the roaming AppData.
  if (const wchar_t* chosen = ::_wgetenv(L"XDG_CONFIG_HOME"); chosen != nullptr && *chosen != 0) {
    return std::filesystem::path(chosen);
  }
  wchar_t* folder = nullptr;
  std::filesystem::path found;
  if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder) == S_OK) {
    found = folder;
  }
  ::CoTaskMemFree(folder);
  return found;
}

std::filesystem::path program_folder() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) {
      name.resize(length);
      return std::filesystem::path(name).parent_path();
    }
    name.resize(name.size() * 2);
  }
}

void forbid_memory_inspection() {
  // Nothing to do: Windows writes no dump of a crashed program unless the user set Windows Error
  // Reporting up to, and reading another process's memory needs a debugger's rights, which only
  // the user's own programs have, as ptrace has on Linux without Yama.
}

// Windows' own HTTP library: there is no libcurl to be found on Windows.
const char* http_client_library() { return "winhttp.dll"; }

void* open_shared_library(const char* file_name) {
  const HMODULE library = ::LoadLibraryW(wide_of(file_name).c_str());
  if (library == nullptr) {
    throw std::runtime_error(std::string(file_name) + ": " + words_of(::GetLastError()));
  }
  return reinterpret_cast<void*>(library);
}

void* shared_library_symbol(void* library, const char* symbol) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), symbol));
}

bool standard_error_is_terminal() {
  // Only a console has a mode; a pipe, a file and the pipes that MSYS2's and Cygwin's terminals
  // stand behind have none, and take no console's colours or line handling.
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// ---- The console ---------------------------------------------------------------------------
//
namespace {

/// A stream buffer that writes UTF-8 text to a console as Unicode. A console shows narrow text in
/// its own code page, which is seldom UTF-8 and which the program cannot rely on changing for
/// good (the code page is the console's, shared with the shell that started the program).
/// Bytes are held until they form whole characters, so that a character split between two
/// writes still arrives whole.
class ConsoleBuffer : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  int_type overflow(int_type byte) override {
    if (traits_type::eq_int_type(byte, traits_type::eof())) return traits_type::not_eof(byte);
    pending_.push_back(traits_type::to_char_type(byte));
    if (pending_.size() >= flush_size) sync();
    return byte;
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    pending_.append(bytes, static_cast<std::size_t>(count));
    if (pending_.size() >= flush_size) sync();
    return count;
  }
  int sync() override {
    const std::size_t whole = whole_characters(pending_);
    if (whole == 0) return 0;
    const std::wstring wide = wide_of(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    // WriteConsoleW may write less than asked when the console is busy; go on where it stopped.
    const wchar_t* next = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 16 * 1024));
      if (!WriteConsoleW(console_, next, chunk, &written, nullptr) || written == 0) return -1;
      next += written;
      left -= written;
    }
    return 0;
  }

 private:
  static constexpr std::size_t flush_size = 4096;

  /// The length of `text` without an unfinished UTF-8 sequence at its end.
  static std::size_t whole_characters(std::string_view text) {
    std::size_t end = text.size();
    // Step back over at most three continuation bytes to the lead byte of the last sequence.
    std::size_t lead = end;
    for (int back = 0; back < 4 && lead > 0; ++back) {
      const auto byte = static_cast<unsigned char>(text[lead - 1]);
      --lead;
      if ((byte & 0xC0) != 0x80) {
        const std::size_t needed = byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        return end - lead >= needed ? end : lead;
      }
    }
    return end;  // not UTF-8 at all: pass it on, the converter marks what is invalid
  }

  HANDLE console_;
  std::string pending_;
};

/// A console's buffer in place of a stream's own, given back when it ends.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, DWORD which) : stream_(stream) {
    const HANDLE handle = ::GetStdHandle(which);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
      return;  // a file or a pipe: its bytes stay UTF-8
    stream_.flush();
    console_ = std::make_unique<ConsoleBuffer>(handle);
    before_ = stream_.rdbuf(console_.get());
  }
  ~ConsoleStream() {
    if (!console_) return;
    stream_.flush();
    stream_.rdbuf(before_);
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  std::ostream& stream_;
  std::unique_ptr<ConsoleBuffer> console_;
  std::streambuf* before_ = nullptr;
};

}  // namespace

struct Utf8StandardStreams::Consoles {
  ConsoleStream out{std::cout, STD_OUTPUT_HANDLE};
  ConsoleStream err{std::cerr, STD_ERROR_HANDLE};
};

Utf8StandardStreams::Utf8StandardStreams() : consoles_(std::make_unique<Consoles>()) {}
Utf8StandardStreams::~Utf8StandardStreams() = default;

// Windows always has its desktop to show a window on.
bool graphical_display_present() { return true; }

}  // namespace quorvel::platform
