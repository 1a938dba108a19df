// The few things this program asks of the operating system, each behind one small function or
// class, so that every other file is plain C++. The seam is this folder:
//   platform.h           what a system provides (this header; its few inline parts are plain C++)
//   wait.h, wait.cpp     the stoppable wait, plain C++ over the standard's threads
//   platform_posix.cpp   POSIX systems' (tested on Linux); platform_windows.cpp, Windows' (Wine)
//   platform_test.cpp    platform_tests, the contract every implementation must pass
// A port to another system adds one file, platform_SYSTEM.cpp, that defines everything declared
// here (record files, end-signal handling, the guarded call, text encodings, the message
// catalogue, shared libraries and the rest below), picks it in CMakeLists.txt, and passes
// platform_tests. Outside this folder no source of the programs includes a system header
// (<unistd.h>, <fcntl.h>, <signal.h>, <libintl.h>, <dlfcn.h>, ...) or names a system's library
// file; only test code that drives the system itself does (other processes, signals, sockets).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::platform {

// ---- Paths ---------------------------------------------------------------------------------

/// The path that the UTF-8 text `text` names: how every file name the program builds or is
/// given becomes a path. (std::filesystem::path(std::string) would read the text in the system's
/// narrow encoding, which on Windows is no UTF-8.) Plain C++, right on every system.
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

/// The path's name as UTF-8 text, for messages and labels; path_from_utf8's inverse.
inline std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

/// Opens `file` for reading bytes, as std::fopen(name, "rb") would with the name in the system's
/// own form; null, with errno set, when it cannot. The caller std::fclose()s it.
std::FILE* open_for_reading(const std::filesystem::path& file);

/// What open_regular_for_reading found.
struct RegularFileOpen {
  std::FILE* file = nullptr;  // open for reading bytes, when it could be; the caller closes it
  bool regular = true;        // false: the path names a folder, a pipe, a device or a socket
  std::error_code error;      // why the open failed, when it did
};
/// Opens `file` (links followed) for reading bytes only when it is a regular file, without ever
/// waiting: a pipe that no program writes to, or a device, whose open or read may wait for
/// ever, is left unread (`regular` false) rather than opened as open_for_reading would.
RegularFileOpen open_regular_for_reading(const std::filesystem::path& file);

// ---- Record files --------------------------------------------------------------------------

/// What a path names, symbolic links followed.
enum class PathKind {
  missing,  // nothing (or nothing that can be looked at: the open that follows will say why)
  regular_file,
  other,  // a folder, a pipe, a device, a socket
};
/// What `path` names now.
PathKind path_kind(const std::filesystem::path& path);

/// Makes the folder's list of files (a file created in it, say) last through a power cut.
/// File systems that cannot sync a folder count as done.
[[nodiscard]] std::error_code sync_folder(const std::filesystem::path& folder);

/// A file opened for appending, closed (and its lock released) on destruction.
class AppendFile {
 public:
  /// Opens `path`, creating it when missing, for appending and, where the user may, for reading.
  /// The open never waits: a pipe nobody reads is opened at once (or refused), never waited on.
  /// On failure is_open() is false and error() says why.
  explicit AppendFile(const std::filesystem::path& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  bool is_open() const { return handle_ != no_handle; }
  [[nodiscard]] std::error_code error() const { return error_; }
  /// Whether the file could be opened for reading too.
  bool readable() const { return readable_; }
  /// Whether this open created the file.
  bool created() const { return created_; }
  /// Whether `path` still names this file: another program may have removed or replaced it
  /// since it was opened.
  bool named_by(const std::filesystem::path& path) const;

  /// Whether the file is a regular file (not a pipe or a device), and how many bytes it holds.
  struct Facts {
    bool regular = false;
    std::uint64_t size = 0;
  };
  /// The file's facts now. Throws std::system_error.
  Facts facts() const;

  enum class Lock { taken, held_elsewhere, unsupported };
  /// Tries once to take the exclusive lock that other captures of this program honour.
  Lock try_lock();

  /// Reads up to `count` bytes at `offset` into `bytes`; fewer only at the end of the file.
  /// Throws std::system_error.
  std::size_t read_at(char* bytes, std::size_t count, std::uint64_t offset) const;

  /// Appends all of `text`; a failure to write all of it is returned, with some of it perhaps
  /// written.
  [[nodiscard]] std::error_code append(std::string_view text);

  /// Cuts the file back to `size` bytes.
  [[nodiscard]] std::error_code truncate(std::uint64_t size);

  /// Waits until what was written is on the disk, where it outlasts a crash or a power cut.
  [[nodiscard]] std::error_code sync();

 private:
  // The system's handle of the open file, whatever its type there; no_handle when none is open.
  static constexpr std::intptr_t no_handle = -1;
  std::intptr_t handle_ = no_handle;
  bool readable_ = true;
  bool created_ = false;
  std::error_code error_;
};

// ---- Ending on a signal --------------------------------------------------------------------

/// The requests to end the program that come from outside it: on POSIX systems the signals
/// interrupt (Ctrl-C), terminate and hang-up; elsewhere what that system has for them.
enum class EndSignal { none, interrupt, terminate, hang_up };

/// Holds back the requests to end the program (EndSignal) on this thread while it lives; one that
/// arrives meanwhile takes its effect when it ends.
class EndSignalHold {
 public:
  EndSignalHold();
  ~EndSignalHold();
  EndSignalHold(const EndSignalHold&) = delete;
  EndSignalHold& operator=(const EndSignalHold&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the mask to restore; null when none was changed
};

/// Notices the requests to end the program instead of letting them end it at once, so that the
/// program ends as its Quit ends it: a record being written is finished first. Construct it first
/// thing in main, before any other thread starts, so that no thread ever meets a request's
/// default action. One lives at a time.
class EndSignalNotice {
 public:
  /// Throws std::system_error when the requests cannot be caught.
  EndSignalNotice();
  /// Gives the requests back their earlier handling.
  ~EndSignalNotice();
  EndSignalNotice(const EndSignalNotice&) = delete;
  EndSignalNotice& operator=(const EndSignalNotice&) = delete;

  /// Has `notify` called on a thread of the notice's own each time a request comes, so that a
  /// window posts itself a Quit from there (a queued call in Qt, PostMessage in Win32); called at
  /// once, on this thread, when a request came while no function was given. Replaces the
  /// function given before, and returns once no call of that one runs, so that what it uses may
  /// go away; an empty function stops the calls. `notify` must not call call_on_signal.
  void call_on_signal(std::function<void()> notify);

  /// The last request that came, or none.
  EndSignal received() const;

  /// Ends the program as `signal` (not none) would have ended it, unhandled; for a program that
  /// has finished its work after one came, so that whoever started it learns why it ended.
  [[noreturn]] static void end_by(EndSignal signal);

 private:
  struct Watch;
  std::unique_ptr<Watch> watch_;  // the caught requests' handling, the watching thread
};

// ---- Calls into C code that may abort ------------------------------------------------------

/// What call_guarded returns when the call raised abort().
inline constexpr int call_aborted = -1;

/// Runs `call(context)` so that abort() raised on this thread while it runs (a failed assertion
/// in a C library) ends the call instead of the program. Returns 0 when the call returned,
/// call_aborted when it aborted, or the code given to leave_guarded_call. The call must own
/// nothing a jump out of it would leak: no C++ object with a destructor lives in its frames.
int call_guarded(void (*call)(void*), void* context);

/// Leaves the guarded call running on this thread, which returns `code` (not 0 nor call_aborted);
/// abort()s when none runs.
[[noreturn]] void leave_guarded_call(int code);

namespace detail {
// The jump point of the guarded call running on this thread; null while none is.
extern constinit thread_local void* running_guarded_call;
}  // namespace detail

/// While it lives, an abort() on this thread ends the program even inside a guarded call: for the
/// allocator, whose own abort on heap damage comes with its lock held. Inline, for it wraps every
/// allocation of a parse.
class UnguardedStretch {
 public:
  UnguardedStretch() : guard_(detail::running_guarded_call) {
    detail::running_guarded_call = nullptr;
  }
  ~UnguardedStretch() { detail::running_guarded_call = guard_; }
  UnguardedStretch(const UnguardedStretch&) = delete;
  UnguardedStretch& operator=(const UnguardedStretch&) = delete;

 private:
  void* guard_;
};

// ---- Text encodings ------------------------------------------------------------------------

/// Converts text in a named encoding into UTF-8, a piece at a time.
class Utf8Converter {
 public:
  /// Throws std::invalid_argument when the system knows no encoding of that name.
  explicit Utf8Converter(const std::string& encoding);
  ~Utf8Converter();
  Utf8Converter(const Utf8Converter&) = delete;
  Utf8Converter& operator=(const Utf8Converter&) = delete;

  enum class Stop {
    input_used_up,     // all of the input is converted
    output_full,       // call again with room to write to
    invalid_input,     // `in` is at a sequence that is not valid in the encoding
    incomplete_input,  // the input ends inside a sequence
    failed,
  };
  /// Converts from `in` (`in_left` bytes) into `out` (room for `out_left` bytes), advancing both
  /// past what was converted.
  Stop convert(const char*& in, std::size_t& in_left, char*& out, std::size_t& out_left);

  /// Once the input is used up: returns the converter to its initial state, writing into `out`
  /// what a stateful encoding needs for that.
  Stop finish(char*& out, std::size_t& out_left);

 private:
  void* converter_;
};

// ---- Message catalogues ------------------------------------------------------------------

/// Chooses the language of messages from the user's environment (on POSIX systems LANGUAGE,
/// LC_ALL, LC_MESSAGES and LANG, as GNU gettext reads them). Only the messages follow it: numbers
/// are still read and written the C way. The system's own messages (a file's error) come in
/// UTF-8 too.
void choose_message_language();

/// Has `domain`'s texts looked up in the catalogues under `folder` (LANG/LC_MESSAGES/DOMAIN.mo),
/// or in the system's folder when `folder` is empty, and given in UTF-8 whatever the locale's
/// character type.
void bind_message_catalogue(const char* domain, const std::filesystem::path& folder);

/// `english` in the chosen language from `domain`'s catalogue, or `english` itself when the
/// catalogue has no translation.
const char* catalogue_text(const char* domain, const char* english);

/// The form for `count` of the text whose English forms are `english` (one) and
/// `english_plural` (many), in the chosen language from `domain`'s catalogue; without a
/// translation the English form for `count`.
const char* catalogue_plural(const char* domain, const char* english, const char* english_plural,
                             unsigned long count);

// ---- Everything else -----------------------------------------------------------------------

/// The folder where the user's programs keep their settings (XDG_CONFIG_HOME, else ~/.config);
/// empty when there is none.
std::filesystem::path user_config_folder();

/// The folder that holds the running program's executable, links resolved; empty when the
/// system does not tell.
std::filesystem::path program_folder();

/// Keeps this process's memory out of core dumps and away from debuggers that other programs of
/// the same user attach, where the system allows it; for once it holds the user's login.
void forbid_memory_inspection();

/// The file name of the HTTP client library (libcurl) as this system's loader finds it.
const char* http_client_library();

/// Opens the shared library `file_name` for good. Throws std::runtime_error with the system's
/// reason.
void* open_shared_library(const char* file_name);

/// The address of `symbol` in a library open_shared_library opened, or null.
void* shared_library_symbol(void* library, const char* symbol);

/// Whether standard error is a terminal (rather than a file or a pipe).
bool standard_error_is_terminal();

/// While it lives, the standard output and error streams (std::cout, std::cerr) show their UTF-8
/// text right wherever they go: on Windows a console is given it as Unicode, whatever the
/// console's code page; a file or a pipe gets the UTF-8 bytes, as everywhere else. Construct one
/// in main before the first output, and let it end after the last.
class Utf8StandardStreams {
 public:
  Utf8StandardStreams();
  ~Utf8StandardStreams();
  Utf8StandardStreams(const Utf8StandardStreams&) = delete;
  Utf8StandardStreams& operator=(const Utf8StandardStreams&) = delete;

 private:
  struct Consoles;
  std::unique_ptr<Consoles> consoles_;  // the streams' own buffers and ours; null when unchanged
};

/// Whether a graphical display is there to show a window on (on POSIX systems an X11 or Wayland
/// display named in the environment).
bool graphical_display_present();

}  // namespace quorvel::platform
