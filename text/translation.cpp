#include "text/translation.h"

#include "text/ascii.h"

// The catalogue's binding (start_translation, translated) is the system's: translation_gettext.cpp
// on POSIX systems, translation_english.cpp where there is no gettext.
namespace quorvel {

std::string locale_folder_for(const std::filesystem::path& program_folder) {
  if (program_folder.empty()) return {};
  return (program_folder.parent_path() / "share" / "locale").string();
}

std::string message(const char* english_format, std::initializer_list<std::string_view> args) {
  const std::string_view format = translated(english_format);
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

}  // namespace quorvel
