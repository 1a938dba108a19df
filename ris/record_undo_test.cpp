/*
 * Runs the undo on real files in a temporary directory and checks both the returned reason and
 * what is left on disk. A table covers endings that match and endings that don't; a second test
 * holds the file with another writer, then retries once that writer has finished.
 */
#include "ris/record_undo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_files.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedTempDir;
using testing::write_file;

constexpr const char* record = "TY  - BOOK\nTI  - Undone\nER  - \n\n";

// The edited row has the record's own length, 32 bytes, so only the byte comparison can refuse it;
// the 8-byte row is refused by size alone.
TEST(RecordUndo, RemovesTheRecordOnlyWhileTheFileEndsWithIt) {
  const std::string earlier = "TY  - BOOK\nTI  - Earlier\nER  - \n\n";
  const struct {
    const char* what;
    std::string content;  // of the file; none when empty
    bool removed;
    std::string after;  // the file's content afterwards; none when it is gone
    std::string says;   // in the reason when not removed
  } cases[] = {
      {"the record after an earlier one", earlier + record, true, earlier, ""},
      {"the record alone: the file goes", record, true, "", ""},
      {"a note after the record", std::string(record) + "note\n", false,
       std::string(record) + "note\n", "no longer ends with the record"},
      {"the record edited", "TY  - BOOK\nTI  - Edited\nER  - \n\n", false,
       "TY  - BOOK\nTI  - Edited\nER  - \n\n", "no longer ends with the record"},
      {"a file shorter than the record", "ER  - \n\n", false, "ER  - \n\n",
       "no longer ends with the record"},
      {"the file gone", "", false, "", "no longer exists"},
  };
  for (const auto& c : cases) {
    const ScopedTempDir dir;
    const fs::path file = dir.path() / "book.ris";
    if (!c.content.empty()) write_file(file, c.content);
    const std::string reason = remove_appended_record(file, record);
    EXPECT_EQ(reason.empty(), c.removed) << c.what << ": " << reason;
    // Rows that succeed have an empty `says`, which is found at position 0, so this check decides
    // only for refusals.
    EXPECT_NE(reason.find(c.says), std::string::npos) << c.what << ": " << reason;
    if (c.after.empty()) {
      EXPECT_FALSE(fs::exists(file)) << c.what;
    } else {
      EXPECT_EQ(read_file(file), c.after) << c.what;
    }
  }
}

TEST(RecordUndo, WaitsForNoOneAndSaysWhenAnotherCaptureIsWriting) {
  const ScopedTempDir dir;
  const fs::path file = dir.path() / "book.ris";
  write_file(file, record);
  testing::OtherWriter other(file);
  const std::string reason = remove_appended_record(file, record);
  EXPECT_NE(reason.find("another capture is writing"), std::string::npos) << reason;
  other.finish();
  // Succeeds only if the refused call left the record in place, and the file must still exist for
  // it.
  EXPECT_EQ(remove_appended_record(file, record), "");
}

}  // namespace
}  // namespace quorvel
