#include "text/utf8.h"

namespace quorvel {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// The ranges are those of the Unicode table of well-formed byte sequences; checking the second
// byte against its narrowed range is what rules out overlong forms, surrogates and code points
// past U+10FFFF.
std::size_t utf8_well_formed_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;

  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_min = 0xA0;  // below: overlong
    if (lead == 0xED) second_max = 0x9F;  // above: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_min = 0x90;  // below: overlong
    if (lead == 0xF4) second_max = 0x8F;  // above: past U+10FFFF
  } else {
    return 0;  // a continuation byte, C0/C1 (always overlong) or F5..FF
  }

  if (bytes.size() < 2 || byte(1) < second_min || byte(1) > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (i >= bytes.size() || byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::size_t utf8_next(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size() && is_continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos < text.size() ? pos : text.size();
}

char32_t utf8_decode(std::string_view text, std::size_t pos) {
  constexpr char32_t replacement = 0xFFFD;
  if (pos >= text.size()) return replacement;
  const std::size_t length = utf8_well_formed_length(text.substr(pos));
  if (length == 0) return replacement;
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + i]));
  };
  if (length == 1) return byte(0);
  static constexpr char32_t lead_bits[] = {0, 0, 0x1F, 0x0F, 0x07};
  char32_t code_point = byte(0) & lead_bits[length];
  for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (byte(i) & 0x3F);
  return code_point;
}

void utf8_append(std::string& out, char32_t code_point) {
  if ((code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) code_point = 0xFFFD;
  const auto put = [&](char32_t bits) { out += static_cast<char>(bits); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::string_view without_byte_order_mark(std::string_view text) {
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
  return text;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t cut = max_bytes;
  while (cut > 0 && is_continuation(static_cast<unsigned char>(text[cut]))) --cut;
  return text.substr(0, cut);
}

std::string utf8_clean(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  // Copy runs of good bytes in one go; the common case, a clean page, is one run.
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;  // most of a page is ASCII; spare it the full check
      continue;
    }
    if (const std::size_t length = utf8_well_formed_length(bytes.substr(i)); length > 0) {
      i += length;
      continue;
    }
    text.append(bytes, run_start, i - run_start);
    // Drop the lead byte alone and rescan from the next one: the byte that broke the sequence may
    // start a good character itself, and the continuation bytes of the broken prefix fail on their
    // own as strays. Together this drops exactly the maximal subpart of the bad sequence.
    ++i;
    run_start = i;
  }
  text.append(bytes, run_start, i - run_start);
  return text;
}

}  // namespace quorvel
