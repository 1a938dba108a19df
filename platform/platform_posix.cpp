// The operating system's side of platform.h, for POSIX systems (Linux in particular).
#include <dlfcn.h>
#include <fcntl.h>
#include <libintl.h>
#include <pwd.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvel::platform {
namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

[[noreturn]] void throw_last_error(const char* what) {
  throw std::system_error(last_error(), what);
}

}  // namespace

// ---- Paths ---------------------------------------------------------------------------------

std::FILE* open_for_reading(const std::filesystem::path& file) {
  return std::fopen(file.c_str(), "rb");
}

RegularFileOpen open_regular_for_reading(const std::filesystem::path& file) {
  // O_NONBLOCK: the open of a pipe must not wait for a writer; what it opened is looked at
  // before anything is read.
  const int handle = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return {nullptr, true, last_error()};
  struct stat status {};
  if (::fstat(handle, &status) != 0) {
    const std::error_code error = last_error();
    ::close(handle);
    return {nullptr, true, error};
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(handle);
    return {nullptr, false, {}};
  }
  // A regular file's reads never wait; the stream reads it as any other.
  ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(handle, "rb");
  if (stream == nullptr) {
    const std::error_code error = last_error();
    ::close(handle);
    return {nullptr, true, error};
  }
  return {stream, true, {}};
}

// ---- Record files --------------------------------------------------------------------------

PathKind path_kind(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return PathKind::missing;
  return S_ISREG(status.st_mode) ? PathKind::regular_file : PathKind::other;
}

std::error_code sync_folder(const std::filesystem::path& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return last_error();
  int result = 0;
  while ((result = ::fsync(handle)) != 0 && errno == EINTR) {
  }
  const std::error_code error =
      result == 0 || errno == EINVAL || errno == ENOTSUP ? std::error_code() : last_error();
  ::close(handle);
  return error;
}

namespace {

// Opens for appending and, where the user may, for reading; `readable` says which it got.
// O_NONBLOCK: opening a pipe or a device must not wait for its other end. It changes nothing
// for a regular file, the only kind the writer goes on with.
int open_for_append(const std::filesystem::path& path, int create_flags, bool& readable) {
  constexpr int flags = O_APPEND | O_NONBLOCK | O_CLOEXEC;
  readable = true;
  int handle = ::open(path.c_str(), O_RDWR | flags | create_flags, 0666);
  // A file the user may write but not read is still appended to, unexamined.
  if (handle < 0 && errno == EACCES) {
    handle = ::open(path.c_str(), O_WRONLY | flags | create_flags, 0666);
    readable = false;
  }
  return handle;
}

// An AppendFile's handle is its file descriptor.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& path) {
  handle_ = open_for_append(path, 0, readable_);
  // Creating with O_EXCL tells a file this open made from one that appeared meanwhile. A
  // dangling symbolic link fails O_EXCL for good, so the last try creates its target unknowing.
  if (handle_ < 0 && errno == ENOENT) {
    handle_ = open_for_append(path, O_CREAT | O_EXCL, readable_);
    created_ = handle_ >= 0;
    if (handle_ < 0 && errno == EEXIST) handle_ = open_for_append(path, O_CREAT, readable_);
  }
  if (handle_ < 0) error_ = last_error();
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(descriptor(handle_));
}

AppendFile::Facts AppendFile::facts() const {
  struct stat status {};
  if (::fstat(descriptor(handle_), &status) != 0) throw_last_error("fstat");
  return {S_ISREG(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

AppendFile::Lock AppendFile::try_lock() {
  for (;;) {
    if (::flock(descriptor(handle_), LOCK_EX | LOCK_NB) == 0) return Lock::taken;
    if (errno == EINTR) continue;
    return errno == EWOULDBLOCK ? Lock::held_elsewhere : Lock::unsupported;
  }
}

std::size_t AppendFile::read_at(char* bytes, std::size_t count, std::uint64_t offset) const {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pread(descriptor(handle_), bytes + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw_last_error("pread");
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

std::error_code AppendFile::append(std::string_view text) {
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(descriptor(handle_), text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_error();
    // Nothing written and no error: the device takes no more (a full disk reports so later).
    if (n == 0) return {EIO, std::system_category()};
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code AppendFile::truncate(std::uint64_t size) {
  if (::ftruncate(descriptor(handle_), static_cast<off_t>(size)) != 0) return last_error();
  return {};
}

std::error_code AppendFile::sync() {
  while (::fsync(descriptor(handle_)) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

bool AppendFile::named_by(const std::filesystem::path& path) const {
  struct stat opened {};
  struct stat named {};
  if (::fstat(descriptor(handle_), &opened) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

struct EndSignalHold::Saved {
  sigset_t mask;
};

EndSignalHold::EndSignalHold() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  auto saved = std::make_unique<Saved>();
  if (::pthread_sigmask(SIG_BLOCK, &held, &saved->mask) == 0) saved_ = std::move(saved);
}

EndSignalHold::~EndSignalHold() {
  if (saved_) ::pthread_sigmask(SIG_SETMASK, &saved_->mask, nullptr);
}

// ---- Ending on a signal --------------------------------------------------------------------
//
// A handler notes the signal and writes a byte into a pipe; a thread of the notice's own waits on
// the pipe and calls the function it was given, outside the handler, where anything may be done.

namespace {

// The signal of each request.
constexpr struct {
  int number;
  EndSignal request;
} end_signals[] = {
    {SIGINT, EndSignal::interrupt}, {SIGTERM, EndSignal::terminate}, {SIGHUP, EndSignal::hang_up}};

int number_of(EndSignal request) {
  for (const auto& signal : end_signals) {
    if (signal.request == request) return signal.number;
  }
  return 0;
}

EndSignal request_of(int number) {
  for (const auto& signal : end_signals) {
    if (signal.number == number) return signal.request;
  }
  return EndSignal::none;
}

// The handler's state, for the one EndSignalNotice that lives at a time: the pipe it writes to,
// and the last signal that came.
volatile sig_atomic_t end_signal_write_end = -1;
std::atomic<int> last_end_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores into it");

// What the pipe carries besides signal numbers: the notice's end, for its thread to stop.
constexpr unsigned char stop_watching = 0;

extern "C" void note_end_signal(int signal) {
  const int saved_errno = errno;
  last_end_signal.store(signal);
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already says that a signal came; the byte lost changes nothing.
  [[maybe_unused]] const ssize_t written = ::write(end_signal_write_end, &byte, 1);
  errno = saved_errno;
}

void add_flags(int handle, int fd_flags, int status_flags) {
  if (::fcntl(handle, F_SETFD, ::fcntl(handle, F_GETFD) | fd_flags) != 0 ||
      ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) | status_flags) != 0) {
    throw_last_error("fcntl");
  }
}

}  // namespace

struct EndSignalNotice::Watch {
  int read_end = -1;
  int write_end = -1;
  struct sigaction saved[std::size(end_signals)] = {};  // the handlers before ours
  std::mutex mutex;                                     // over the two below
  std::function<void()> notify;
  bool unnoticed = false;  // a signal came while no function was given
  std::thread thread;

  // Gives the first `count` signals back their handlers from before.
  void give_back(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) ::sigaction(end_signals[i].number, &saved[i], nullptr);
    end_signal_write_end = -1;
  }

  ~Watch() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }

  void watch() {
    unsigned char bytes[64];
    for (;;) {
      const ssize_t count = ::read(read_end, bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return;
      bool stop = false;
      bool signalled = false;
      for (ssize_t i = 0; i < count; ++i) (bytes[i] == stop_watching ? stop : signalled) = true;
      if (signalled) {
        const std::lock_guard lock(mutex);
        if (notify) {
          notify();
        } else {
          unnoticed = true;
        }
      }
      if (stop) return;
    }
  }
};

EndSignalNotice::EndSignalNotice() : watch_(std::make_unique<Watch>()) {
  int ends[2];
  if (::pipe(ends) != 0) throw_last_error("pipe");
  watch_->read_end = ends[0];
  watch_->write_end = ends[1];
  // The handler must return at once: its end never blocks. The thread waits on the other.
  add_flags(watch_->read_end, FD_CLOEXEC, 0);
  add_flags(watch_->write_end, FD_CLOEXEC, O_NONBLOCK);
  last_end_signal.store(0);
  end_signal_write_end = watch_->write_end;
  struct sigaction action = {};
  action.sa_handler = &note_end_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  std::size_t caught = 0;
  try {
    for (; caught < std::size(end_signals); ++caught) {
      if (::sigaction(end_signals[caught].number, &action, &watch_->saved[caught]) != 0)
        throw_last_error("sigaction");
    }
    watch_->thread = std::thread([watch = watch_.get()] { watch->watch(); });
  } catch (...) {
    watch_->give_back(caught);
    throw;
  }
}

EndSignalNotice::~EndSignalNotice() {
  watch_->give_back(std::size(end_signals));
  // Written after the handler is gone, the stop is the last byte the thread reads.
  while (::write(watch_->write_end, &stop_watching, 1) != 1 &&
         (errno == EINTR || errno == EAGAIN)) {
  }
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

// The notice's own state, though kept where its signal handler can reach it.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static): one notice's, not the class's
EndSignal EndSignalNotice::received() const { return request_of(last_end_signal.load()); }

void EndSignalNotice::end_by(EndSignal signal) {
  const int number = number_of(signal);
  ::signal(number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, number);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(number);
  std::_Exit(128 + number);  // for a signal whose default is not to end the program
}

// ---- Calls into C code that may abort ------------------------------------------------------
//
// While a guarded call runs, SIGABRT on its thread jumps back to just before the call. This is
// sound for the calls it guards because glibc's assert and abort hold no lock when they raise the
// signal; the allocator's aborts, which do, run in an UnguardedStretch.

constinit thread_local void* detail::running_guarded_call = nullptr;

namespace {

sigjmp_buf* running_call() { return static_cast<sigjmp_buf*>(detail::running_guarded_call); }

struct sigaction action_before_ours;

extern "C" void leave_call_on_abort(int signal) {
  if (sigjmp_buf* call = running_call()) siglongjmp(*call, call_aborted);
  // Not a guarded call's abort: let it end the program as it would have without us.
  sigaction(SIGABRT, &action_before_ours, nullptr);
  raise(signal);  // held back until this handler returns
}

void catch_aborts() {
  static const bool installed = [] {
    struct sigaction action = {};
    action.sa_handler = &leave_call_on_abort;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGABRT, &action, &action_before_ours) == 0;
  }();
  (void)installed;
}

}  // namespace

int call_guarded(void (*call)(void*), void* context) {
  catch_aborts();
  sigjmp_buf jump;
  // The mask is saved so that the jump unblocks SIGABRT again, blocked while the handler ran.
  if (const int left = sigsetjmp(jump, 1)) {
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
  siglongjmp(*running_call(), code);
}

// ---- Message catalogues ------------------------------------------------------------------

void choose_message_language() {
  // LC_ALL would also make "2.5" read as a broken number in locales that write "2,5".
  std::setlocale(LC_MESSAGES, "");
  // The C library's own messages too (strerror's, in a file's error): in the C character type
  // they would come out as question marks.
  bind_textdomain_codeset("libc", "UTF-8");
}

void bind_message_catalogue(const char* domain, const std::filesystem::path& folder) {
  if (!folder.empty()) bindtextdomain(domain, folder.c_str());
  // The catalogue is UTF-8 and so is everything the program prints, whatever LC_CTYPE says.
  bind_textdomain_codeset(domain, "UTF-8");
}

const char* catalogue_text(const char* domain, const char* english) {
  return dgettext(domain, english);
}

const char* catalogue_plural(const char* domain, const char* english, const char* english_plural,
                             unsigned long count) {
  return dngettext(domain, english, english_plural, count);
}

// ---- Everything else -----------------------------------------------------------------------

std::filesystem::path user_config_folder() {
  // A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules demand.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME");
      xdg != nullptr && std::filesystem::path(xdg).is_absolute()) {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = getpwuid(getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  return home != nullptr ? std::filesystem::path(home) / ".config" : std::filesystem::path();
}

std::filesystem::path program_folder() {
  std::error_code unknown;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", unknown);
  return unknown ? std::filesystem::path() : program.parent_path();
}

void forbid_memory_inspection() {
#ifdef __linux__
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

// The name libcurl's binary interface has had since 2006.
const char* http_client_library() { return "libcurl.so.4"; }

void* open_shared_library(const char* file_name) {
  void* const library = ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) throw std::runtime_error(::dlerror());
  return library;
}

void* shared_library_symbol(void* library, const char* symbol) { return ::dlsym(library, symbol); }

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

bool graphical_display_present() {
  const auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

// A terminal here takes UTF-8 bytes as they are; the locale says so, not the program.
struct Utf8StandardStreams::Consoles {};
Utf8StandardStreams::Utf8StandardStreams() = default;
Utf8StandardStreams::~Utf8StandardStreams() = default;

}  // namespace quorvel::platform
