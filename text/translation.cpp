#include "text/translation.h"

#include "platform/platform.h"
#include "text/ascii.h"

namespace quorvel {
namespace {

constexpr const char* text_domain = "quorvel2ris";

}  // namespace

void start_translation(const std::filesystem::path& locale_dir) {
  platform::choose_message_language();
  platform::bind_message_catalogue(text_domain, locale_dir);
}

std::filesystem::path locale_folder_for(const std::filesystem::path& program_folder) {
  if (program_folder.empty()) return {};
  return program_folder.parent_path() / "share" / "locale";
}

const char* translated(const char* english) {
  return platform::catalogue_text(text_domain, english);
}

namespace {

/// `format` with its numbered placeholders replaced by `args`.
std::string filled(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size() + 64);
  std::size_t i = 0;
  while (i < format.size()) {
    if (format[i] == '{') {
      // At most three digits: a brace with anything else inside is the text's own.
      std::size_t end = i + 1;
      std::size_t index = 0;
      while (end < format.size() && end - i <= 3 && is_ascii_digit(format[end])) {
        index = index * 10 + static_cast<std::size_t>(format[end] - '0');
        ++end;
      }
      if (end > i + 1 && end < format.size() && format[end] == '}' && index < args.size()) {
        out += *(args.begin() + index);
        i = end + 1;
        continue;
      }
    }
    out += format[i++];
  }
  return out;
}

}  // namespace

std::string message(const char* english_format, std::initializer_list<std::string_view> args) {
  return filled(translated(english_format), args);
}

std::string plural_message(const char* singular, const char* plural, std::uint64_t count,
                           std::initializer_list<std::string_view> args) {
  // The catalogue takes an unsigned long, which has 32 bits on Windows. A count past a million
  // goes as one with the same last six digits, which every language's plural rule treats alike,
  // as GNU gettext's manual advises.
  const auto said = static_cast<unsigned long>(count < 1000000 ? count : count % 1000000 + 1000000);
  return filled(platform::catalogue_plural(text_domain, singular, plural, said), args);
}

}  // namespace quorvel
