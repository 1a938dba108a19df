/*
 * Takes a just appended record back off the end of its file by comparing the file's last bytes
 * with the record and cutting them off. The file must exist, open, be readable and not be locked
 * elsewhere before its size is looked at. Each failure comes back as a translated sentence, and an
 * empty string means success.
 */
#include "ui/record_undo.h"

#include <QCoreApplication>
#include <system_error>

#include "platform/platform.h"

namespace quorvel {

namespace {

/// A reason the undo failed, in the window's language, with the file's name and other words.
std::string reason(const char* english, const std::string& name, const std::string& why = {}) {
  const QString text = QCoreApplication::translate("RecordUndo", english);
  const QString file = QString::fromStdString(name);
  // The two-argument arg fills both places in one pass, so a "%2" within the file's name is not
  // taken for the place of `why`.
  return (why.empty() ? text.arg(file) : text.arg(file, QString::fromStdString(why))).toStdString();
}

}  // namespace

std::string remove_appended_record(const std::filesystem::path& file, std::string_view record) {
  const std::string name = platform::utf8_of(file);
  std::error_code error;
  // Opening for appending would create a file that is gone.
  if (!std::filesystem::is_regular_file(file, error))
    return reason(QT_TRANSLATE_NOOP("RecordUndo", "%1 no longer exists"), name);
  platform::AppendFile opened(file);
  if (!opened.is_open())
    return reason(QT_TRANSLATE_NOOP("RecordUndo", "cannot open %1: %2"), name,
                  opened.error().message());
  if (!opened.readable()) return reason(QT_TRANSLATE_NOOP("RecordUndo", "cannot read %1"), name);
  switch (opened.try_lock()) {
    case platform::AppendFile::Lock::held_elsewhere:
      return reason(QT_TRANSLATE_NOOP("RecordUndo",
                                      "another capture is writing to %1; try again in a moment"),
                    name);
    case platform::AppendFile::Lock::taken:
    case platform::AppendFile::Lock::unsupported:
      break;
  }
  try {
    // Measured only once the lock has been tried, so that a capture holding it cannot append
    // between this and the cut.
    const std::uint64_t size = opened.facts().size;
    std::string tail(record.size(), '\0');
    // With a size of 500 and a record of 120, this reads 120 bytes at 380, and the cut below
    // leaves 380. The size test comes first because the unsigned subtraction would wrap for a file
    // shorter than the record; a short read counts as no match.
    const bool ends_with_record =
        size >= record.size() &&
        opened.read_at(tail.data(), tail.size(), size - record.size()) == tail.size() &&
        tail == record;
    if (!ends_with_record) {
      return reason(
          QT_TRANSLATE_NOOP(
              "RecordUndo",
              "%1 was changed after the capture: it no longer ends with the record it appended"),
          name);
    }
    if (const std::error_code cut = opened.truncate(size - record.size())) {
      return reason(QT_TRANSLATE_NOOP("RecordUndo", "cannot shorten %1: %2"), name, cut.message());
    }
    // A file left empty holds nothing to import: most often the capture created it.
    if (size == record.size()) std::filesystem::remove(file, error);
  } catch (const std::system_error& e) {
    return reason(QT_TRANSLATE_NOOP("RecordUndo", "cannot read %1: %2"), name, e.code().message());
  }
  return {};
}

}  // namespace quorvel
