// A person's name as importers want it: the page writes names with a nationality mark in front
// ("[日]") and the person's role behind ("著", "绘"), which importers would file as parts of it.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// `name` (one line, trimmed) without one mark in brackets at its start ("[日]", "〔英〕",
/// "【美】", "(美)", "（英）") and without role words at its end ("著", "编", "主编", "绘", "译",
/// "等", ...), each removed only where it stands as a word of its own, after a blank or a "/".
/// The rest stays as written. A name that would become empty is returned unchanged.
std::string person_name(std::string_view name);

}  // namespace quorvel
