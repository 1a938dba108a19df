// Turns the bytes of a response body or a saved page into UTF-8 text, in the encoding the page
// declares or one given, dropping sequences that are not valid.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

/// `bytes` decoded from `encoding` ("utf-8" in any spelling, or any name iconv knows) into UTF-8;
/// invalid sequences are dropped. Throws std::invalid_argument for an unknown encoding.
std::string decode_text(std::string_view bytes, const std::string& encoding);

/// The converter's name for the encoding a page's charset `label` names, read as browsers read
/// labels: "gbk", "gb2312" and their kin name GB18030, "shift_jis" Windows-31J, "latin1" and
/// "us-ascii" Windows-1252, and so on. std::nullopt for a label it does not know.
std::optional<std::string> encoding_of_label(std::string_view label);

/// A declared character set that a page's bytes contradict.
struct CharsetOverrule {
  std::string declared;  // the label the answer or the page declares; empty when neither does
  std::string read_as;   // the encoding the page was read in instead; empty when none fitted,
                         // and the bytes invalid in the declared one were dropped
  bool operator==(const CharsetOverrule&) const = default;
};

/// A page as UTF-8 text, and what its decoding found.
struct DecodedPage {
  std::string text;
  // The character set the text's <meta> declares when encoding_of_label does not know it: such
  // a page was read as UTF-8 and may have come out garbled. std::nullopt otherwise.
  std::optional<std::string> undecodable_charset = std::nullopt;
  // The declaration the bytes contradicted, and what was done instead; std::nullopt when the
  // page was read as declared and lost no text.
  std::optional<CharsetOverrule> overruled_charset = std::nullopt;
};

/// A page's bytes as UTF-8 text, decoded as a browser would: a byte-order mark (UTF-8, UTF-16)
/// decides; else the charset of `content_type` (the answer's Content-Type header), else the one
/// the page's <meta> declares, each only when encoding_of_label knows it; else UTF-8. Invalid
/// sequences are dropped, and so is the byte-order mark.
///
/// Where the bytes contradict the declaration, they win, and overruled_charset says so: bytes
/// that are well-formed UTF-8 holding multi-byte characters are read as UTF-8 whatever is
/// declared (a page re-saved in UTF-8 keeps its old <meta>); bytes most of whose non-ASCII bytes
/// are invalid in the declared encoding are read in the other declaration's, else in GB18030,
/// whichever reads most of them (a GBK page served as UTF-8 by a misconfigured mirror).
DecodedPage decode_page(std::string_view bytes, std::string_view content_type = {});

}  // namespace quorvel
