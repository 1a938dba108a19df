/*
 * Extracts the character set label from a Content-Type value or from the undecoded bytes of a
 * page, in lower case and without checking that the label is a known one. For a page, MetaScan
 * moves one cursor forward through the tags and stops at the first declaration, at the body tag or
 * at the end. A meta element of the http-equiv kind hands its content to content_type_charset, so
 * both sources are parsed by the same rule.
 */
#include "fetch/page_charset.h"

#include <array>

#include "text/ascii.h"

namespace quorvel {

namespace {

/// Elements whose text is no markup, so that a "<meta" inside a script string is not taken.
constexpr std::array<std::string_view, 8> raw_text_elements = {
    "script", "style", "title", "textarea", "xmp", "iframe", "noembed", "noframes"};

/// Reads the tags of the head one by one, as a browser's first look at a page's bytes does.
class MetaScan {
 public:
  explicit MetaScan(std::string_view html) : html_(html) {}

  // Each branch moves at_ past the bracket just found, so the loop always ends.
  std::optional<std::string> find() {
    while ((at_ = html_.find('<', at_)) != std::string_view::npos) {
      const std::string_view rest = html_.substr(at_);
      if (rest.starts_with("<!--")) {
        skip_past("-->", 4);
      } else if (rest.size() > 1 && is_ascii_letter(rest[1])) {
        if (std::optional<std::string> charset = start_tag()) return charset;
        if (in_body_) return std::nullopt;
      } else if (rest.starts_with("</") || rest.starts_with("<!") || rest.starts_with("<?")) {
        skip_past(">", 1);
      } else {
        ++at_;
      }
    }
    return std::nullopt;
  }

 private:
  // When the end mark is missing, the cursor goes to the end of the page, so a declaration inside
  // an unclosed comment is not taken.
  void skip_past(std::string_view end, std::size_t from) {
    const std::size_t found = html_.find(end, at_ + from);
    at_ = found == std::string_view::npos ? html_.size() : found + end.size();
  }

  bool at_end() const { return at_ >= html_.size(); }
  char here() const { return html_[at_]; }
  void skip_blanks() {
    while (!at_end() && is_ascii_blank(here())) ++at_;
  }

  // Returns an empty word when the cursor already stands on a blank or a stop character; the
  // caller must then move on itself.
  std::string_view word(std::string_view stops) {
    const std::size_t start = at_;
    while (!at_end() && !is_ascii_blank(here()) && stops.find(here()) == std::string_view::npos) {
      ++at_;
    }
    return html_.substr(start, at_ - start);
  }

  /// Reads a start tag from its "<" past its ">"; the charset when it is a <meta> naming one.
  std::optional<std::string> start_tag() {
    ++at_;
    const std::string name = ascii_lowered(word("/>"));
    std::optional<std::string> charset;
    std::optional<std::string> http_equiv;
    std::optional<std::string> content;
    for (;;) {
      while (!at_end() && (is_ascii_blank(here()) || here() == '/')) ++at_;
      if (at_end()) return std::nullopt;
      if (here() == '>') break;
      const std::string attribute = ascii_lowered(word("/>="));
      // Only "=" can stand here, as blanks, "/" and ">" are dealt with above; without this step
      // the loop would not end.
      if (attribute.empty()) {
        ++at_;
        continue;
      }
      skip_blanks();
      std::string_view value;
      if (!at_end() && here() == '=') {
        ++at_;
        skip_blanks();
        if (!at_end() && (here() == '"' || here() == '\'')) {
          const char quote = here();
          const std::size_t end = html_.find(quote, at_ + 1);
          if (end == std::string_view::npos) return std::nullopt;
          // Taken up to the matching quote, so a ">" inside, as in href="a>b", does not end the
          // tag.
          value = html_.substr(at_ + 1, end - at_ - 1);
          at_ = end + 1;
        } else {
          value = word(">");
        }
      }
      // As in a browser, the first of two attributes of one name counts.
      if (attribute == "charset" && !charset) charset = std::string(value);
      if (attribute == "http-equiv" && !http_equiv) http_equiv = std::string(value);
      if (attribute == "content" && !content) content = std::string(value);
    }
    ++at_;

    if (name == "body") in_body_ = true;
    if (name == "meta") {
      // A charset attribute wins over http-equiv, but one that is empty or blank is passed over
      // and http-equiv still gets its turn.
      if (charset && !trim_blanks(*charset).empty()) return ascii_lowered(trim_blanks(*charset));
      if (http_equiv && equals_ignoring_ascii_case(*http_equiv, "content-type") && content) {
        return content_type_charset(*content);
      }
    }
    for (const std::string_view raw : raw_text_elements) {
      if (name == raw) skip_raw_text(raw);
    }
    return std::nullopt;
  }

  // Stops on the end tag itself, which find() then passes over; any other "</", such as that of
  // "</scrip", is stepped over as text.
  void skip_raw_text(std::string_view name) {
    const std::string end_tag = "</" + std::string(name);
    while ((at_ = html_.find("</", at_)) != std::string_view::npos) {
      if (equals_ignoring_ascii_case(html_.substr(at_, end_tag.size()), end_tag)) return;
      at_ += 2;
    }
    at_ = html_.size();
  }

  std::string_view html_;
  std::size_t at_ = 0;
  bool in_body_ = false;
};

}  // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
  const std::string lower = ascii_lowered(content_type);
  const std::size_t at = lower.find("charset=");
  if (at == std::string::npos) return std::nullopt;
  // The 8 is the length of "charset=". For charset="big5" the value starts as "big5" in quotes,
  // loses the leading quote, and is then cut at the closing one, leaving big5.
  std::string_view value = std::string_view(lower).substr(at + 8);
  while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
  value = trim_blanks(value.substr(0, value.find_first_of(" \t;\"'")));
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> meta_charset(std::string_view html) { return MetaScan(html).find(); }

}  // namespace quorvel
