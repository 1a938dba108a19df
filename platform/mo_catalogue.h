// A reader of GNU gettext's compiled message catalogues (.mo files), for systems whose C library
// has no gettext: Windows, where Debian's mingw-w64 offers no libintl to link. Plain C++; the
// platform's catalogue lookup (platform.h) goes through it there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvel::platform {

/// One .mo file's translations, read whole into memory.
class MoCatalogue {
 public:
  /// The catalogue in `file`, or none when it is missing or no .mo file.
  static std::optional<MoCatalogue> read(const std::filesystem::path& file);
  /// The catalogue that the bytes of a .mo file hold, or none when they are no .mo file.
  static std::optional<MoCatalogue> parse(std::string bytes);

  /// The translation of `english`, or null when the catalogue has none.
  const char* text(std::string_view english) const;

  /// The translation of the text whose English forms are `english` and `english_plural`, in the
  /// form the catalogue's language uses for `count`; null when the catalogue has none.
  const char* plural(std::string_view english, std::string_view english_plural,
                     unsigned long count) const;

  /// Which plural form the catalogue's language uses for `count`.
  unsigned long plural_form(unsigned long count) const;

 private:
  // How the language's Plural-Forms header picks a form. Only the rules this program's
  // languages use are read: one form for every count (Chinese, Japanese, ...) and "n != 1"
  // (English, German, ...); any other rule is read as English's, so a catalogue of such a
  // language gives its first two forms only.
  enum class PluralRule { one_form, english };

  std::shared_ptr<const std::string> bytes_;  // the whole file; the translations point into it
  // Each original (a plural's as "singular\0plural") to its translation's forms, "\0"-separated.
  std::unordered_map<std::string_view, std::string_view> translations_;
  PluralRule rule_ = PluralRule::english;
};

}  // namespace quorvel::platform
