#include "text/cjk.h"

#include "text/utf8.h"

namespace quorvel {

namespace {

constexpr char32_t no_break_space = 0xA0;

bool is_line_break(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == no_break_space;
}

// The code point that ends UTF-8 `text`, which must not be empty.
char32_t last_character(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return utf8_decode(text, start);
}

// Trims blanks and ideographic spaces, in any mix, off both ends of `line`.
std::string_view trimmed(std::string_view line) {
  constexpr std::string_view ideographic_space = "\xE3\x80\x80";
  for (bool changed = true; changed;) {
    changed = false;
    for (const std::string_view space : {std::string_view(" "), ideographic_space}) {
      while (line.starts_with(space)) {
        line.remove_prefix(space.size());
        changed = true;
      }
      while (line.ends_with(space)) {
        line.remove_suffix(space.size());
        changed = true;
      }
    }
  }
  return line;
}

// Collects one line at a time, runs of blanks shrunk to one, and joins the finished lines.
class LineJoiner {
 public:
  void add(char32_t c, std::string_view bytes) {
    if (is_blank(c)) {
      blank_pending_ = !line_.empty();
      return;
    }
    if (blank_pending_) line_ += ' ';
    blank_pending_ = false;
    line_.append(bytes);
  }

  void end_line() {
    const std::string_view line = trimmed(line_);
    if (!line.empty()) {
      if (!out_.empty() && !(ends_with_cjk(out_) && begins_with_cjk(line))) out_ += ' ';
      out_.append(line);
    }
    line_.clear();
    blank_pending_ = false;
  }

  std::string take() {
    end_line();
    return std::move(out_);
  }

 private:
  std::string out_;
  std::string line_;
  bool blank_pending_ = false;
};

}  // namespace

bool holds_character(std::string_view text, bool (*test)(char32_t)) {
  for (std::size_t pos = 0; pos < text.size(); pos = utf8_next(text, pos)) {
    if (static_cast<unsigned char>(text[pos]) >= 0x80 && test(utf8_decode(text, pos))) return true;
  }
  return false;
}

bool begins_with_cjk(std::string_view text) {
  return !text.empty() && is_cjk(utf8_decode(text, 0));
}

bool ends_with_cjk(std::string_view text) { return !text.empty() && is_cjk(last_character(text)); }

namespace {

// Whether one_line() would change `text`; most values are one tidy line already, and telling so
// takes a scan of the bytes rather than a decoding of every character.
bool is_one_tidy_line(std::string_view text) {
  if (text.starts_with(' ') || text.ends_with(' ') || text.starts_with("\xE3\x80\x80") ||
      text.ends_with("\xE3\x80\x80")) {
    return false;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\n':
      case '\r':
      case '\t':
      case '\f':
      case '\v':
        return false;
      case ' ':
        if (i + 1 < text.size() && text[i + 1] == ' ') return false;
        break;
      case '\xC2':  // U+00A0 and U+0085
        if (i + 1 < text.size() && (text[i + 1] == '\xA0' || text[i + 1] == '\x85')) return false;
        break;
      case '\xE2':  // U+2028 and U+2029
        if (text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          return false;
        }
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

std::string one_line(std::string_view text) {
  if (is_one_tidy_line(text)) return std::string(text);
  LineJoiner joiner;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t next = utf8_next(text, pos);
    const char32_t c =
        static_cast<unsigned char>(text[pos]) < 0x80 ? text[pos] : utf8_decode(text, pos);
    if (is_line_break(c)) {
      joiner.end_line();
    } else {
      joiner.add(c, text.substr(pos, next - pos));
    }
    pos = next;
  }
  return joiner.take();
}

}  // namespace quorvel
