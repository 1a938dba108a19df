/*
 * Undoes an append by comparing the file's last bytes with the record and cutting them off on an
 * exact match. The lock is tried before the size is read, so where locking works the comparison
 * and the cut see the same file. Failures come back as text, and empty text means the record was
 * cut off.
 */
#include "ris/record_undo.h"

#include <system_error>

#include "platform/platform.h"
#include "text/translation.h"

namespace quorvel {

std::string remove_appended_record(const std::filesystem::path& file, std::string_view record) {
  const std::string name = file.string();
  std::error_code error;
  // Opening for appending would create a file that is gone.
  if (!std::filesystem::is_regular_file(file, error))
    return message("{0} no longer exists", {name});
  platform::AppendFile opened(file);
  if (!opened.is_open()) return message("cannot open {0}: {1}", {name, opened.error().message()});
  if (!opened.readable()) return message("cannot read {0}", {name});
  // Where locking is unsupported, the undo goes ahead without it.
  switch (opened.try_lock()) {
    case platform::AppendFile::Lock::held_elsewhere:
      return message("another capture is writing to {0}; try again in a moment", {name});
    case platform::AppendFile::Lock::taken:
    case platform::AppendFile::Lock::unsupported:
      break;
  }
  try {
    const std::uint64_t size = opened.facts().size;
    std::string tail(record.size(), '\0');
    // The size is tested first: the subtraction is unsigned and would wrap for a file shorter than
    // the record. A short read counts as no match.
    const bool ends_with_record =
        size >= record.size() &&
        opened.read_at(tail.data(), tail.size(), size - record.size()) == tail.size() &&
        tail == record;
    if (!ends_with_record) {
      return message(
          "{0} was changed after the capture: it no longer ends with the record it appended",
          {name});
    }
    if (const std::error_code cut = opened.truncate(size - record.size())) {
      return message("cannot shorten {0}: {1}", {name, cut.message()});
    }
    // A file left empty holds nothing to import: most often the capture created it.
    if (size == record.size()) std::filesystem::remove(file, error);
  } catch (const std::system_error& e) {
    return message("cannot read {0}: {1}", {name, e.code().message()});
  }
  return {};
}

}  // namespace quorvel
