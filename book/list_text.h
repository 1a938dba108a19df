// The bracketed, quoted text of a list of names, as the series entry is built from it:
// "['A', 'B']" for the names A and B, "[]" for none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// "[" + the names, each quoted, joined by ", " + "]". A name is put between single quotes,
/// or between double quotes when it holds a single quote and no double quote. Inside the
/// quotes a backslash is doubled and the enclosing quote is preceded by a backslash; a tab,
/// a line feed and a carriage return are written \t, \n and \r, and any other control
/// character (U+0000 to U+001F, U+007F to U+009F) as \x followed by two lower-case hex digits.
/// Names are UTF-8; everything else in them is copied as it stands.
std::string list_text(const std::vector<std::string_view>& names);

}  // namespace quorvel
