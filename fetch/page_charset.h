// Finds the character set a page declares: in the Content-Type header of the answer, or in a
// <meta> element of the page itself, read from its bytes before they are decoded.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// The charset parameter of a Content-Type value ("text/html; charset=GBK"), in lower case;
/// std::nullopt when it has none.
std::optional<std::string> content_type_charset(std::string_view content_type);

/// The character set named by the page's first `<meta charset>` or `<meta http-equiv=
/// "Content-Type" content="...; charset=...">` before its body, in lower case; std::nullopt when
/// it names none. Comments and the text of scripts, styles and the like are passed over.
std::optional<std::string> meta_charset(std::string_view html);

}  // namespace quorvel
