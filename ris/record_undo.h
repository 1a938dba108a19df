// Takes back the record a capture appended to its file, while the file still ends with it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvel {

/// Removes `record` from the end of `file`, under the lock that captures honour; a file left
/// empty is removed. Returns the empty text when it did, else why it did not (the file is gone,
/// is busy, or no longer ends with exactly those bytes), for the user to read.
std::string remove_appended_record(const std::filesystem::path& file, std::string_view record);

}  // namespace quorvel
