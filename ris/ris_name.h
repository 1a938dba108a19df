// A person's name in RIS's own form, "Family, Given", so that reference managers file the family
// name as such: they sort by it, invert it and abbreviate the given names. A name written in
// Chinese or Japanese characters is one field and stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// `name` (one line, as the record holds it) as RIS writes a name. A name of two or more words
/// (split at blanks) that holds no CJK character and no comma becomes "Family, Given":
/// - the last word is the family name, together with the lower-case particles right before it
///   ("Ludwig van Beethoven" gives "van Beethoven, Ludwig"), as long as a given name is left;
/// - in a name of three or more words a last word "Jr.", "Jr", "Sr.", "Sr", "II", "III" or "IV"
///   is a suffix after a second comma ("Martin Luther King Jr." gives "King, Martin Luther, Jr.");
/// - a name of exactly two words whose first word is a common pinyin surname keeps that word as
///   the family name ("Wang Xiaobo" gives "Wang, Xiaobo").
/// Every other name is returned as it is: "Madonna", "Orwell, George", "王小波", "J.K. 罗琳".
std::string ris_name(std::string_view name);

}  // namespace quorvel
