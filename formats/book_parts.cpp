/*
 * Breaks a record's raw name and date text into parts, and derives citation keys from its ISBN or
 * title. Input that does not fit is never an error: a name falls back to one literal string, a
 * date to fewer parts or none, and a key to a hash of the title.
 */
#include "formats/book_parts.h"

#include <cstdint>
#include <vector>

#include "ris/ris_name.h"
#include "text/ascii.h"
#include "text/cjk.h"

namespace quorvel {
namespace {

// Empty parts are kept, so "a,,b" gives three and an empty text gives one. After the last comma
// the length passed to substr is oversized, and substr cuts it to the end.
std::vector<std::string> split_at_commas(std::string_view text) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    parts.emplace_back(trim_blanks(text.substr(start, comma - start)));
    if (comma == std::string_view::npos) return parts;
    start = comma + 1;
  }
}

// The runs of ASCII digits in `text`, as numbers (at most nine digits each).
std::vector<std::pair<int, std::size_t>> digit_runs(std::string_view text) {
  std::vector<std::pair<int, std::size_t>> runs;  // the number and its count of digits
  for (std::size_t pos = 0; pos < text.size();) {
    if (!is_ascii_digit(text[pos])) {
      ++pos;
      continue;
    }
    int number = 0;
    std::size_t digits = 0;
    for (; pos < text.size() && is_ascii_digit(text[pos]); ++pos, ++digits) {
      // Later digits are counted but not added, which keeps the int from overflowing while the
      // count still tells a long run from a year.
      if (digits < 9) number = number * 10 + (text[pos] - '0');
    }
    runs.emplace_back(number, digits);
  }
  return runs;
}

std::string two_digits(int number) {
  return std::string(number < 10 ? "0" : "") + std::to_string(number);
}

}  // namespace

NameParts name_parts(std::string_view name) {
  const std::string line = one_line(name);
  NameParts parts;
  if (holds_character(line, is_cjk)) {
    parts.literal = line;
    return parts;
  }
  const std::vector<std::string> split = split_at_commas(ris_name(line));
  if (split.size() == 2 || split.size() == 3) {
    parts.family = split[0];
    parts.given = split[1];
    if (split.size() == 3) parts.suffix = split[2];
  }
  // Callers get either a literal alone or a family with a given name, never a mix. A single word
  // such as "Madonna" has no given part and ends up here.
  if (parts.family.empty() || parts.given.empty() || split.size() > 3) {
    parts = NameParts{};
    parts.literal = line;
  }
  return parts;
}

// The first run must have four digits, so "20080101" gives no date. A day is read only after a
// valid month: "2008-13-05" keeps just 2008. Zero marks a part that is not known.
std::optional<BookDate> book_date(std::string_view date) {
  const auto runs = digit_runs(date);
  if (runs.empty() || runs[0].second != 4) return std::nullopt;
  BookDate parsed{runs[0].first, 0, 0};
  if (runs.size() >= 2 && runs[1].first >= 1 && runs[1].first <= 12 && runs[1].second <= 2) {
    parsed.month = runs[1].first;
    if (runs.size() >= 3 && runs[2].first >= 1 && runs[2].first <= 31 && runs[2].second <= 2) {
      parsed.day = runs[2].first;
    }
  }
  return parsed;
}

std::string iso_date(const BookDate& date) {
  std::string text = std::to_string(date.year);
  if (date.month != 0) text += "-" + two_digits(date.month);
  if (date.day != 0) text += "-" + two_digits(date.day);
  return text;
}

std::string citation_key(const BookRecord& record) {
  std::string digits;
  for (const char c : record.isbn) {
    if (is_ascii_digit(c) || c == 'X' || c == 'x') digits += static_cast<char>(c == 'x' ? 'X' : c);
  }
  // Only the length is checked, after hyphens and other characters are dropped; the check digit is
  // not verified.
  if (digits.size() == 10 || digits.size() == 13) return "isbn" + digits;
  // FNV-1a: small, and the same on every system and in every build.
  std::uint64_t hash = 0xcbf29ce484222325;
  for (const char c : one_line(record.title)) {
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash between platforms.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3;
  }
  constexpr std::string_view hex = "0123456789abcdef";
  std::string key = "q";
  for (int shift = 60; shift >= 0; shift -= 4) key += hex[(hash >> shift) & 0xF];
  return key;
}

// Needs `tries` of at least 1: 1 gives "a", 26 "z", 27 "za", 53 "zza". Each count gives a
// different key, so a caller that keeps counting up reaches a free one.
std::string suffixed_key(std::string_view base, int tries) {
  std::string key(base);
  for (; tries > 26; tries -= 26) key += 'z';
  key += static_cast<char>('a' + tries - 1);
  return key;
}

}  // namespace quorvel
