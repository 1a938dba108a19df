// The few things this program asks of the operating system, each behind one small function, so
// that every other file is plain C++. Written for POSIX systems and built and tested on Linux;
// platform_posix.cpp is the one file a port to another system replaces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvel::platform {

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
std::error_code sync_folder(const std::filesystem::path& folder);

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

  bool is_open() const { return handle_ >= 0; }
  std::error_code error() const { return error_; }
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
  std::error_code append(std::string_view text);

  /// Cuts the file back to `size` bytes.
  std::error_code truncate(std::uint64_t size);

  /// Waits until what was written is on the disk, where it outlasts a crash or a power cut.
  std::error_code sync();

 private:
  int handle_ = -1;
  bool readable_ = true;
  bool created_ = false;
  std::error_code error_;
};

/// Holds back the signals that ask the program to end (interrupt, terminate, hang-up) on this
/// thread while it lives; one that arrives meanwhile takes its effect when it ends.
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

// ---- Ending on a signal --------------------------------------------------------------------

/// Turns the signals that ask the program to end (interrupt, terminate, hang-up) into a byte on a
/// pipe that an event loop watches, so that the program ends as its Quit ends it: a record being
/// written is finished first. Construct it first thing in main, before any other thread starts,
/// so that no thread ever meets the signals' default action.
class EndSignalPipe {
 public:
  /// Throws std::system_error when the pipe or the handlers cannot be set up.
  EndSignalPipe();
  /// Gives the signals back their earlier handling.
  ~EndSignalPipe();
  EndSignalPipe(const EndSignalPipe&) = delete;
  EndSignalPipe& operator=(const EndSignalPipe&) = delete;

  /// Readable once a signal has come; for the event loop to watch.
  int read_end() const { return read_end_; }
  /// Empties the pipe without waiting. Returns the last signal that has come so far, or 0.
  int take_signal();
  /// The last signal take_signal returned, or 0.
  int taken() const { return taken_; }

  /// Ends the program as `signal` would have ended it, unhandled; for a program that has
  /// finished its work after one came, so that whoever started it learns why it ended.
  [[noreturn]] static void end_by(int signal);

 private:
  int read_end_ = -1;
  int write_end_ = -1;
  int taken_ = 0;
  struct Saved;
  std::unique_ptr<Saved> saved_;  // the handlers before ours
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

/// Opens the shared library `file_name` for good. Throws std::runtime_error with the system's
/// reason.
void* open_shared_library(const char* file_name);

/// The address of `symbol` in a library open_shared_library opened, or null.
void* shared_library_symbol(void* library, const char* symbol);

/// Whether standard error is a terminal (rather than a file or a pipe).
bool standard_error_is_terminal();

}  // namespace quorvel::platform
