// The text steps of the extraction: cutting texts at marker strings, removing markers, and
// picking link texts out of markup with the extraction's two link patterns.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

/// The text before the first occurrence of `marker`, the texts between each two occurrences
/// and the text after the last, empty texts included; {text} when the marker does not occur.
/// The parts are views into `text`. Throws std::invalid_argument for an empty marker.
std::vector<std::string_view> cut_at(std::string_view text, std::string_view marker);

/// `text` with every occurrence of `from`, found left to right without overlap, replaced by
/// `to`. Throws std::invalid_argument for an empty `from`.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// `text` with every occurrence of each marker removed, the markers in turn, as successive
/// replace_all calls would do it.
std::string remove_all(std::string_view text, std::initializer_list<std::string_view> markers);

/// `text` without label-span openings: every "<span class=\"pl\">" that follows a line feed
/// and any blanks, tabs and further line feeds is removed together with all of those.
std::string remove_label_openings(std::string_view text);

/// `text` cut at every label end: ":</span>" followed by white space (blanks, tabs, line feeds,
/// no-break spaces), the white space going with the marker. A ":</span>" followed directly by
/// anything else does not cut. Views into `text`.
std::vector<std::string_view> cut_at_label_ends(std::string_view text);

/// `text` without the information block's opening: every "[" directly followed by a div start
/// tag, as markup() writes it, whose attributes include id="info", in whatever order.
std::string remove_block_openings(std::string_view text);

/// The first capture of every match of the name pattern "<a .*?\">(.*?)</a>" (a link whose
/// start tag ends at the first quote-and-bracket, and its content), left to right, each search
/// resuming after the previous match. A dot matches no line feed. Views into `text`.
std::vector<std::string_view> name_links(std::string_view text);

/// The same for the tag pattern "<a .*?>(.*?)</a>", whose start tag ends at the first bracket.
std::vector<std::string_view> tag_links(std::string_view text);

}  // namespace quorvel
