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

/// A page as UTF-8 text, and what its decoding found.
struct DecodedPage {
  std::string text;
  // The character set the text's <meta> declares when encoding_of_label does not know it: such
  // a page was read as UTF-8 and may have come out garbled. std::nullopt otherwise.
  std::optional<std::string> undecodable_charset = std::nullopt;
};

/// A page's bytes as UTF-8 text, decoded as a browser would: a byte-order mark (UTF-8, UTF-16)
/// decides; else the charset of `content_type` (the answer's Content-Type header), else the one
/// the page's <meta> declares, each only when encoding_of_label knows it; else UTF-8. Invalid
/// sequences are dropped, and so is the byte-order mark.
DecodedPage decode_page(std::string_view bytes, std::string_view content_type = {});

}  // namespace quorvel
