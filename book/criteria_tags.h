// The book's common tags as the site's scripts hold them. Pages since about 2022 no longer draw
// a tag section, but keep the tags in a string of the form
// criteria = '7:王小波|7:黄金时代|7:小说|3:/subject/1089243/'.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The tags of the first `criteria = '...'` string in `script` (a script's source), or nullopt
/// when it holds none. The string's text is cut at "|"; each piece that starts with "7:" is a
/// tag: the rest of the piece, its JavaScript escapes decoded (\', \\, \n, \xNN, \uNNNN,
/// \u{N...}, ...), put on one line (one_line); empty tags are skipped. Other pieces
/// ("3:/subject/...") are no tags.
std::optional<std::vector<std::string>> criteria_tags(std::string_view script);

}  // namespace quorvel
