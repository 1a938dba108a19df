#include "platform/mo_catalogue.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quorvel::platform {
namespace {

constexpr std::uint32_t mo_magic = 0x950412de;
constexpr std::uint32_t mo_magic_swapped = 0xde120495;

// A 32-bit word of the file at `offset`, in the file's byte order; none past the end.
std::optional<std::uint32_t> word_at(std::string_view bytes, std::uint64_t offset, bool swapped) {
  if (offset + 4 > bytes.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[static_cast<std::size_t>(offset) + i]);
    value |= static_cast<std::uint32_t>(byte) << (8 * (swapped ? 3 - i : i));
  }
  return value;
}

// The value of the header entry `field` ("Plural-Forms"), or empty.
std::string_view header_field(std::string_view header, std::string_view field) {
  std::size_t start = 0;
  while (start < header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    const std::string_view line = header.substr(start, end - start);
    if (line.size() > field.size() && line.substr(0, field.size()) == field &&
        line[field.size()] == ':') {
      return line.substr(field.size() + 1);
    }
    start = end + 1;
  }
  return {};
}

std::string without_blanks(std::string_view text) {
  std::string kept;
  std::copy_if(text.begin(), text.end(), std::back_inserter(kept),
               [](char c) { return c != ' ' && c != '\t'; });
  return kept;
}

}  // namespace

std::optional<MoCatalogue> MoCatalogue::read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return std::nullopt;
  return parse(std::move(bytes));
}

std::optional<MoCatalogue> MoCatalogue::parse(std::string bytes) {
  MoCatalogue catalogue;
  catalogue.bytes_ = std::make_shared<const std::string>(std::move(bytes));
  const std::string_view all = *catalogue.bytes_;
  const auto magic = word_at(all, 0, false);
  if (!magic || (*magic != mo_magic && *magic != mo_magic_swapped)) return std::nullopt;
  const bool swapped = *magic == mo_magic_swapped;
  const auto word = [&](std::uint64_t offset) { return word_at(all, offset, swapped); };
  const auto count = word(8);
  const auto originals = word(12);
  const auto translations = word(16);
  if (!count || !originals || !translations) return std::nullopt;
  // The string at the table entry `entry`: its length, then its offset.
  const auto string_at = [&](std::uint64_t entry) -> std::optional<std::string_view> {
    const auto length = word(entry);
    const auto offset = word(entry + 4);
    // Each string ends in a NUL byte past its length, which the look-ups hand out with it.
    if (!length || !offset || std::uint64_t{*offset} + *length >= all.size() ||
        all[*offset + *length] != '\0') {
      return std::nullopt;
    }
    return all.substr(*offset, *length);
  };
  for (std::uint32_t i = 0; i < *count; ++i) {
    const auto original = string_at(std::uint64_t{*originals} + 8ull * i);
    const auto translation = string_at(std::uint64_t{*translations} + 8ull * i);
    if (!original || !translation) return std::nullopt;
    catalogue.translations_.emplace(*original, *translation);
  }
  // The header is the translation of the empty text.
  if (const auto header = catalogue.translations_.find("");
      header != catalogue.translations_.end()) {
    const std::string plural_forms = without_blanks(header_field(header->second, "Plural-Forms"));
    if (plural_forms.find("nplurals=1;") != std::string::npos) {
      catalogue.rule_ = PluralRule::one_form;
    }
  }
  return catalogue;
}

const char* MoCatalogue::text(std::string_view english) const {
  if (english.empty()) return nullptr;  // the empty text's translation is the header
  const auto found = translations_.find(english);
  return found != translations_.end() ? found->second.data() : nullptr;
}

unsigned long MoCatalogue::plural_form(unsigned long count) const {
  return rule_ == PluralRule::one_form ? 0 : (count != 1 ? 1 : 0);
}

const char* MoCatalogue::plural(std::string_view english, std::string_view english_plural,
                                unsigned long count) const {
  std::string key(english);
  key += '\0';
  key += english_plural;
  const auto found = translations_.find(key);
  if (found == translations_.end()) return nullptr;
  // The forms follow each other, each ending in a NUL byte; a form the catalogue lacks is its
  // first.
  std::string_view forms = found->second;
  for (unsigned long form = plural_form(count); form > 0; --form) {
    const std::size_t end = forms.find('\0');
    if (end == std::string_view::npos) return found->second.data();
    forms.remove_prefix(end + 1);
  }
  return forms.data();
}

}  // namespace quorvel::platform
