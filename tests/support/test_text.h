// Text helpers shared by the test suites: building long inputs, cutting and replacing text, and
// showing bytes in failures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

/// `piece` written `times` times over.
std::string repeated(std::string_view piece, std::size_t times);

/// The text before the first occurrence of `marker` (not empty), the texts between each two
/// occurrences and the text after the last, empty texts included; {text} when the marker does
/// not occur. The parts are views into `text`.
std::vector<std::string_view> cut_at(std::string_view text, std::string_view marker);

/// `text` with every occurrence of `from` (not empty), found left to right without overlap,
/// replaced by `to`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// `bytes` as hex pairs separated by blanks ("E4 B8 AD"), so that a failing case shows which
/// bytes went wrong.
std::string hex(std::string_view bytes);

}  // namespace quorvel::testing
