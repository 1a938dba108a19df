// The program's messages in the user's language: GNU gettext's catalogue for the command line and
// the core, bound and looked up through platform/, chosen by LANGUAGE, LC_ALL, LC_MESSAGES and
// LANG. English is the source and the fallback.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

/// Marks an English text for the catalogue where it cannot be translated yet (a constant, a
/// table); translated() is called on it where it is used.
#define N_(english) english

namespace quorvel {

/// Chooses the messages' language from the environment and finds the catalogues under
/// `locale_dir` (LANG/LC_MESSAGES/quorvel2ris.mo), or in the system's folder when it is empty. Only
/// the messages' category follows the environment: numbers are still read and written the C way.
void start_translation(const std::filesystem::path& locale_dir);

/// Where an installed program's catalogues are, `program_folder` being the folder of its
/// executable: PREFIX/share/locale for PREFIX/bin (build/share/locale for build/bin). Empty for
/// an empty `program_folder`.
std::filesystem::path locale_folder_for(const std::filesystem::path& program_folder);

/// `english` in the user's language, or `english` itself when there is no translation.
const char* translated(const char* english);

/// The translation of `english_format` with "{0}", "{1}", ... replaced by `args`, so that a
/// translation may put them in another order. A placeholder without an argument stays as it is.
std::string message(const char* english_format, std::initializer_list<std::string_view> args);

/// message() of the translation of `singular` or `plural` that the language uses for `count`
/// things (English: `singular` for 1, `plural` otherwise; Chinese has one form for all).
std::string plural_message(const char* singular, const char* plural, std::uint64_t count,
                           std::initializer_list<std::string_view> args);

}  // namespace quorvel
