#include "book/isbn.h"

#include "text/ascii.h"
#include "text/translation.h"
#include "text/utf8.h"

namespace quorvel {
namespace {

// The ASCII character a number's character stands for, as Chinese pages and input methods write
// ISBNs: full-width forms ("ＩＳＢＮ：９７８…"), the hyphens and dashes of Unicode, and its
// spaces; 0 for any other character.
char ascii_equivalent(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char>(c - 0xFEE0);  // full-width ASCII
  if ((c >= 0x2010 && c <= 0x2015) || c == 0x2212 || c == 0xFE58 || c == 0xFE63) return '-';
  if (c == 0x00A0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F) return ' ';
  return 0;
}

// `text` with the characters ascii_equivalent knows written in ASCII, the rest as they are.
std::string with_ascii_forms(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = utf8_next(text, pos);
    const char ascii = static_cast<unsigned char>(text[pos]) < 0x80
                           ? '\0'
                           : ascii_equivalent(utf8_decode(text, pos));
    if (ascii != '\0') {
      out += ascii;
    } else {
      out.append(text, pos, next - pos);
    }
    pos = next;
  }
  return out;
}

// The text after a label such as "ISBN-13:", which pages show and readers copy with the number.
std::string_view without_label(std::string_view text) {
  if (!starts_with_ignoring_ascii_case(text, "isbn")) return text;
  text.remove_prefix(4);
  if (text.starts_with("-10") || text.starts_with("-13")) text.remove_prefix(3);
  if (text.starts_with(':')) text.remove_prefix(1);
  return trim_blanks(text);
}

// The check digit that the first nine digits of an ISBN-10 call for: 0 to 9, or 10 for X.
int isbn10_check(std::string_view digits) {
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (10 - i) * (digits[i] - '0');
  return (11 - sum % 11) % 11;
}

// The check digit that the first twelve digits of an ISBN-13 call for.
int isbn13_check(std::string_view digits) {
  int sum = 0;
  for (int i = 0; i < 12; ++i) sum += (i % 2 == 0 ? 1 : 3) * (digits[i] - '0');
  return (10 - sum % 10) % 10;
}

char digit_char(int digit) { return digit == 10 ? 'X' : static_cast<char>('0' + digit); }

// `why` is an English sentence for the catalogue (N_) with the number at {0}.
constexpr const char* wrong_check_digit = N_(
    "\"{0}\" is not a valid ISBN: its check digit, the last one, does not match the others; check "
    "the number");

IsbnCheck invalid(std::string_view text, const char* why) {
  return {IsbnCheck::Verdict::invalid, {}, message(why, {text})};
}

}  // namespace

IsbnCheck check_isbn(std::string_view given) {
  // The messages quote the number as it was given; it is read in its ASCII forms.
  const std::string_view text = trim_blanks(given);
  const std::string ascii = with_ascii_forms(text);
  const std::string_view number = without_label(trim_blanks(ascii));
  std::string digits;
  for (const char c : number) {
    if (is_ascii_digit(c) || c == 'X' || c == 'x') {
      digits += c == 'x' ? 'X' : c;
    } else if (c != ' ' && c != '-') {
      return {};
    }
  }
  // An X alone, or blanks and hyphens, are no attempt at a number.
  if (digits.find_first_not_of('X') == std::string::npos) return {};

  const std::size_t x = digits.find('X');
  if (digits.size() == 10) {
    if (x != std::string::npos && x != 9)
      return invalid(text, N_("\"{0}\" is not a valid ISBN: an X may only be its last character"));
    const int check = isbn10_check(digits);
    if (digits[9] != digit_char(check)) {
      return invalid(text, wrong_check_digit);
    }
    std::string isbn13 = "978" + digits.substr(0, 9);
    isbn13 += digit_char(isbn13_check(isbn13 + '0'));
    return {IsbnCheck::Verdict::valid, std::move(isbn13), {}};
  }
  if (digits.size() == 13) {
    if (x != std::string::npos)
      return invalid(text, N_("\"{0}\" is not a valid ISBN: an X may only end a 10-digit ISBN"));
    if (!digits.starts_with("978") && !digits.starts_with("979")) {
      return invalid(text,
                     N_("\"{0}\" is not a valid ISBN: a 13-digit ISBN starts with 978 or 979"));
    }
    if (digits[12] != digit_char(isbn13_check(digits))) {
      return invalid(text, wrong_check_digit);
    }
    return {IsbnCheck::Verdict::valid, std::move(digits), {}};
  }
  if (digits.size() == 1) {
    return invalid(text,
                   N_("\"{0}\" is not a valid ISBN: it has 1 digit, and an ISBN has 10 or 13"));
  }
  return {IsbnCheck::Verdict::invalid,
          {},
          message("\"{0}\" is not a valid ISBN: it has {1} digits, and an ISBN has 10 or 13",
                  {text, std::to_string(digits.size())})};
}

std::string isbn_address(std::string_view site, std::string_view isbn13) {
  while (site.ends_with('/')) site.remove_suffix(1);
  return std::string(site) + "/isbn/" + std::string(isbn13) + "/";
}

}  // namespace quorvel
