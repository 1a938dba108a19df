// Text from outside (a page, an address, a file name) made safe to show in a message: control
// characters and line breaks become visible escapes, so that nothing a page holds can move a
// terminal's cursor, retitle it, hide later output or forge a message line of its own.
#pragma once

#include <string>
#include <string_view>

namespace quorvel {

/// Whether `code_point` is a directional formatting character (U+202A to U+202E, U+2066 to
/// U+2069, U+200E, U+200F, U+061C) or a zero-width one (U+200B to U+200D, U+2060, U+FEFF): shown
/// nowhere itself, it reorders or hides the text around it, so that "Invoice\u202Efdp.exe"
/// reads as "Invoiceexe.pdf".
bool is_hidden_format_character(char32_t code_point);

/// `text` with every C0 control character and DEL written as `\xNN` (line feed, carriage return
/// and tab as `\n`, `\r`, `\t`), every C1 control character (U+0080 to U+009F), the Unicode
/// line and paragraph separators and every hidden format character (is_hidden_format_character)
/// as `\uNNNN`, and every byte that is not part of well-formed
/// UTF-8 as `\xNN` (a terminal in a Latin-1 locale takes such a byte for a C1 control). Every
/// other character, a backslash included, stays as it is: the result is for reading, not for
/// turning back into the text.
std::string visible_controls(std::string_view text);

}  // namespace quorvel
