#include "fetch/text_decode.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "base/error.h"
#include "fetch/page_charset.h"
#include "platform/platform.h"
#include "text/ascii.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {

namespace {

bool names_utf8(const std::string& encoding) {
  std::string folded;
  for (const char c : encoding) {
    if (c == '-' || c == '_') continue;
    folded += ascii_lower(c);
  }
  return folded == "utf8";
}

struct EncodingLabels {
  const char* encoding;
  std::string_view labels;  // separated by blanks
};

// The labels of the Encoding Standard that browsers follow, for the encodings the converter has.
constexpr EncodingLabels label_table[] = {
    {"UTF-8", "utf-8 utf8 unicode-1-1-utf-8 unicode11utf8 unicode20utf8 x-unicode20utf8"},
    // GB18030 is a superset of GBK, which is one of GB2312; browsers read all three as GB18030.
    {"GB18030",
     "gb18030 gbk gb2312 gb_2312 gb_2312-80 chinese csgb2312 csiso58gb231280 "
     "iso-ir-58 x-gbk"},
    {"BIG5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5"},
    {"CP932", "shift_jis shift-jis sjis x-sjis ms932 ms_kanji windows-31j csshiftjis"},
    {"EUC-JP", "euc-jp x-euc-jp cseucpkdfmtjapanese"},
    {"ISO-2022-JP", "iso-2022-jp csiso2022jp"},
    {"CP949",
     "euc-kr cseuckr csksc56011987 iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 "
     "ksc5601 ksc_5601 windows-949"},
    {"UTF-16LE", "utf-16 utf-16le unicode unicodefeff ucs-2 csunicode iso-10646-ucs-2"},
    {"UTF-16BE", "utf-16be unicodefffe"},
    {"CP1252",
     "windows-1252 x-cp1252 cp1252 iso-8859-1 iso8859-1 iso88591 iso_8859-1 "
     "iso_8859-1:1987 iso-ir-100 l1 latin1 cp819 ibm819 csisolatin1 us-ascii ascii "
     "ansi_x3.4-1968"},
    {"ISO-8859-2", "iso-8859-2 iso8859-2 iso_8859-2 latin2 l2 csisolatin2"},
    {"ISO-8859-5", "iso-8859-5 iso8859-5 iso_8859-5 cyrillic csisolatincyrillic"},
    {"ISO-8859-7", "iso-8859-7 iso8859-7 iso_8859-7 greek greek8 elot_928"},
    {"ISO-8859-15", "iso-8859-15 iso8859-15 iso_8859-15 latin9 l9"},
    {"CP1250", "windows-1250 cp1250 x-cp1250"},
    {"CP1251", "windows-1251 cp1251 x-cp1251"},
    {"CP1253", "windows-1253 cp1253 x-cp1253"},
    {"CP1254", "windows-1254 cp1254 x-cp1254 iso-8859-9 latin5 l5"},
    {"CP1255", "windows-1255 cp1255 x-cp1255"},
    {"CP1256", "windows-1256 cp1256 x-cp1256"},
    {"CP1257", "windows-1257 cp1257 x-cp1257"},
    {"CP1258", "windows-1258 cp1258 x-cp1258"},
    {"CP874", "windows-874 dos-874 tis-620 iso-8859-11"},
    {"KOI8-R", "koi8-r koi8_r koi8 koi cskoi8r"},
    {"KOI8-U", "koi8-u koi8-ru"},
    {"CP866", "ibm866 cp866 866 csibm866"},
    {"MACINTOSH", "macintosh mac x-mac-roman csmacintosh"},
};

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16le_mark = "\xFF\xFE";
constexpr std::string_view utf16be_mark = "\xFE\xFF";

}  // namespace

std::optional<std::string> encoding_of_label(std::string_view label) {
  const std::string folded = ascii_lowered(trim_blanks(label));
  if (folded.empty() || folded.find(' ') != std::string::npos) return std::nullopt;
  for (const EncodingLabels& entry : label_table) {
    std::string_view labels = entry.labels;
    while (!labels.empty()) {
      const std::size_t blank = labels.find(' ');
      if (labels.substr(0, blank) == folded) return entry.encoding;
      labels.remove_prefix(blank == std::string_view::npos ? labels.size() : blank + 1);
    }
  }
  return std::nullopt;
}

namespace {

/// Text decoded from bytes, and how many of the bytes were invalid and dropped.
struct Decoding {
  std::string text;
  std::size_t dropped = 0;
};

Decoding decode_counting(std::string_view bytes, const std::string& encoding);

/// A charset a page declares, and the converter's name for it.
struct Declaration {
  std::string label;
  std::string encoding;
};

std::optional<Declaration> known(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  const auto encoding = encoding_of_label(*label);
  if (!encoding) return std::nullopt;
  return Declaration{*label, *encoding};
}

std::size_t non_ascii_bytes(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(
      bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
}

/// Whether most of the page's non-ASCII bytes were invalid in the encoding read: its text is lost.
bool mostly_dropped(const Decoding& decoding, std::size_t non_ascii) {
  return decoding.dropped > 0 && decoding.dropped * 2 > non_ascii;
}

DecodedPage decode_checked(std::string_view bytes, std::string_view content_type) {
  for (const auto& [mark, encoding] :
       {std::pair{utf8_mark, "UTF-8"}, std::pair{utf16le_mark, "UTF-16LE"},
        std::pair{utf16be_mark, "UTF-16BE"}}) {
    if (bytes.starts_with(mark)) return {decode_text(bytes.substr(mark.size()), encoding)};
  }
  const std::optional<Declaration> header = known(content_type_charset(content_type));
  const std::optional<std::string> meta_label = meta_charset(bytes);
  std::optional<Declaration> meta = known(meta_label);
  // A page whose <meta> could be read as ASCII is no UTF-16 page, whatever it says.
  if (meta && meta->encoding.starts_with("UTF-16")) meta.reset();
  const std::optional<Declaration>& declared = header ? header : meta;
  const std::string encoding = declared ? declared->encoding : "UTF-8";
  // Counting bytes says nothing of a text whose every character takes two.
  if (encoding.starts_with("UTF-16")) return {decode_text(bytes, encoding)};

  // What was declared, in words: an unknown <meta> label too, as it was read as UTF-8.
  const std::string label = declared ? declared->label : meta_label.value_or("");
  const std::size_t non_ascii = non_ascii_bytes(bytes);
  Decoding as_declared = decode_counting(bytes, encoding);
  if (encoding != "UTF-8" && non_ascii > 0) {
    // No page in another encoding is well-formed UTF-8 by chance, once it holds a few
    // characters beyond ASCII; a page re-saved in UTF-8 often still declares its old encoding.
    Decoding utf8 = decode_counting(bytes, "UTF-8");
    if (utf8.dropped == 0)
      return {std::move(utf8.text), std::nullopt, CharsetOverrule{label, "UTF-8"}};
  }
  if (!mostly_dropped(as_declared, non_ascii)) return {std::move(as_declared.text)};

  std::vector<std::string> others;
  if (header && meta && meta->encoding != encoding) others.push_back(meta->encoding);
  others.emplace_back("GB18030");
  for (const std::string& other : others) {
    if (other == encoding) continue;
    Decoding decoding = decode_counting(bytes, other);
    if (!mostly_dropped(decoding, non_ascii)) {
      return {std::move(decoding.text), std::nullopt, CharsetOverrule{label, other}};
    }
  }
  return {std::move(as_declared.text), std::nullopt, CharsetOverrule{label, ""}};
}

/// The charset the decoded `text` declares, when the converter does not know it.
std::optional<std::string> undecodable_charset(std::string_view text) {
  std::optional<std::string> charset = meta_charset(text);
  if (charset && encoding_of_label(*charset)) return std::nullopt;
  return charset;
}

Decoding decode_counting(std::string_view bytes, const std::string& encoding) {
  Decoding decoding;
  if (names_utf8(encoding)) {
    decoding.text = utf8_clean(bytes);
    decoding.dropped = bytes.size() - decoding.text.size();
    return decoding;
  }

  platform::Utf8Converter converter(encoding);
  std::string& text = decoding.text;
  text.reserve(bytes.size());
  std::string buffer(std::size_t{64} << 10, '\0');
  const char* in = bytes.data();
  std::size_t in_left = bytes.size();
  for (;;) {
    // With the input used up, one more call lets a stateful encoding return to its initial state.
    const bool flushing = in_left == 0;
    char* out = buffer.data();
    std::size_t out_left = buffer.size();
    const auto stop =
        flushing ? converter.finish(out, out_left) : converter.convert(in, in_left, out, out_left);
    text.append(buffer.data(), buffer.size() - out_left);

    using Stop = platform::Utf8Converter::Stop;
    if (stop == Stop::output_full) continue;
    if (flushing) break;
    if (stop == Stop::invalid_input) {
      // Skip one byte and try again from the next, so that good text after a bad byte survives.
      ++in;
      --in_left;
      ++decoding.dropped;
    } else if (stop == Stop::incomplete_input) {
      decoding.dropped += in_left;
      in_left = 0;  // the input ends inside a sequence, which is dropped like any bad one
    } else if (stop == Stop::failed) {
      throw Error(message("cannot decode text from \"{0}\"", {encoding}));
    }
  }
  return decoding;
}

}  // namespace

DecodedPage decode_page(std::string_view bytes, std::string_view content_type) {
  DecodedPage page = decode_checked(bytes, content_type);
  // A page read in another encoding than UTF-8 was not read as UTF-8 for want of a known one.
  const bool read_otherwise = page.overruled_charset && !page.overruled_charset->read_as.empty() &&
                              page.overruled_charset->read_as != "UTF-8";
  if (!read_otherwise) page.undecodable_charset = undecodable_charset(page.text);
  return page;
}

std::string decode_text(std::string_view bytes, const std::string& encoding) {
  return decode_counting(bytes, encoding).text;
}

}  // namespace quorvel
