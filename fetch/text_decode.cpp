#include "fetch/text_decode.h"

#include <cstddef>
#include <stdexcept>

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

std::string decode_as_declared(std::string_view bytes, std::string_view content_type) {
  for (const auto& [mark, encoding] :
       {std::pair{utf8_mark, "UTF-8"}, std::pair{utf16le_mark, "UTF-16LE"},
        std::pair{utf16be_mark, "UTF-16BE"}}) {
    if (bytes.starts_with(mark)) return decode_text(bytes.substr(mark.size()), encoding);
  }
  if (const auto charset = content_type_charset(content_type)) {
    if (const auto encoding = encoding_of_label(*charset)) return decode_text(bytes, *encoding);
  }
  if (const auto charset = meta_charset(bytes)) {
    // A page whose <meta> could be read as ASCII is no UTF-16 page, whatever it says.
    if (const auto encoding = encoding_of_label(*charset);
        encoding && !encoding->starts_with("UTF-16")) {
      return decode_text(bytes, *encoding);
    }
  }
  return utf8_clean(bytes);
}

/// The charset the decoded `text` declares, when the converter does not know it.
std::optional<std::string> undecodable_charset(std::string_view text) {
  std::optional<std::string> charset = meta_charset(text);
  if (charset && encoding_of_label(*charset)) return std::nullopt;
  return charset;
}

}  // namespace

DecodedPage decode_page(std::string_view bytes, std::string_view content_type) {
  DecodedPage page{decode_as_declared(bytes, content_type)};
  page.undecodable_charset = undecodable_charset(page.text);
  return page;
}

std::string decode_text(std::string_view bytes, const std::string& encoding) {
  if (names_utf8(encoding)) return utf8_clean(bytes);

  platform::Utf8Converter converter(encoding);
  std::string text;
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
    } else if (stop == Stop::incomplete_input) {
      in_left = 0;  // the input ends inside a sequence, which is dropped like any bad one
    } else if (stop == Stop::failed) {
      throw Error(message("cannot decode text from \"{0}\"", {encoding}));
    }
  }
  return text;
}

}  // namespace quorvel
