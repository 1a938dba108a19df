// A file of records in any one form (record_format.h): a record is appended whole or not at all,
// also when a signal, a kill or a second writer comes in between, and taken back again while the
// file still ends with it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/wait.h"
#include "record_file/record_format.h"

namespace quorvel {

/// The file cannot be opened or written; nothing of the record is left in it.
class RecordFileError : public Error {
 public:
  using Error::Error;
};

/// How long append_record waits for another writer to let go of the file's lock.
inline constexpr std::chrono::milliseconds lock_wait_limit{10000};

/// What append_record did, for the form to tell the user.
struct AppendedRecord {
  std::string bytes;  // the bytes appended: line feeds the file's end wanted, then the record
  bool torn_record_removed = false;  // a record of the form that a kill tore was cut away
  // Where the cut text was kept (torn_record_kept_name), beside the file; empty when none was cut.
  std::filesystem::path torn_record_kept;
  std::size_t unfinished_line = 0;  // text that is no record stays from this line on; 0: none
  bool already_in_file = false;     // the file held a record with one of the record's keys
};

/// The name of the file beside `file` that keeps a tail cut away at `when` (UTC), the
/// `attempt`th tried: "NAME.ris.cut-20260131-235959", then "...-2", "...-3" for later attempts.
std::string torn_record_kept_name(const std::filesystem::path& file,
                                  std::chrono::system_clock::time_point when, int attempt = 1);

/// Appends `record` to `file`, creating it when missing, and returns once it is on the disk
/// (the file synced, and its folder too when the file was new). Throws RecordFileError, at
/// once, when the path names something other than a regular file (a folder, a pipe, a device,
/// a link to one), and when the record cannot be written whole; then nothing of it is left, and
/// a file this call created is removed.
///
/// While it works on the file it holds an exclusive flock on it, waiting up to lock_wait_limit,
/// in steps through `wait`, for another writer to let go (telling `wait.tell` so as the wait
/// begins, and throwing Cancelled, with nothing written, as soon as `wait.stop` is requested
/// during that wait), and it blocks SIGINT, SIGTERM
/// and SIGHUP on the calling thread, so that such a signal takes effect only once the record is
/// whole (or cut back).
///
/// A form that rewrites its whole file (RecordFormat::rewrites_whole_file) gets the file's new
/// text from the form and puts it in the file's place by a rename, whole or not at all; its
/// `bytes` are then the record as it went in. The lock is held on the file the rename replaces,
/// and a writer that finds the path naming another file once it holds the lock opens it again.
///
/// The file's end is looked at first. After the form's last whole record, text that
/// `format` takes for the beginning of one of its records is one a kill tore, and is cut away;
/// any other text stays. The program cannot tell such a tail from a record whose end a reader
/// deleted while editing it, so the cut text is first kept in a new file beside `file`
/// (torn_record_kept_name; never one that exists), synced like the record; when it cannot be
/// kept, RecordFileError is thrown and nothing is cut or written. Line feeds are added where
/// needed, so that the record starts on a line of its own after an empty one. A record whose key
/// the file already holds is still appended.
AppendedRecord append_record(const std::filesystem::path& file, const RecordFormat& format,
                             const FormattedRecord& record, const Waiter& wait = {});

/// Removes `record` from the end of `file`, under the lock that writers honour, without waiting
/// for it; a file left empty is removed. Returns the empty text when it did, else why it did not
/// (the file is gone, is busy, or no longer ends with exactly those bytes), for the user to read.
/// A form that rewrites its file (RecordFormat::rewrites_whole_file) takes the record out of
/// its last place there (RecordFormat::without_record) and puts the new text in place whole.
[[nodiscard]] std::string remove_appended_record(const std::filesystem::path& file,
                                                 const RecordFormat& format,
                                                 std::string_view record);

}  // namespace quorvel
