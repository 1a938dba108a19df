// The messages' catalogue through glibc's gettext, on POSIX systems.
#include <libintl.h>

#include <clocale>

#include "text/translation.h"

namespace quorvel {
namespace {

constexpr const char* text_domain = "quorvel2ris";

}  // namespace

void start_translation(const std::string& locale_dir) {
  // LC_ALL would also make "2.5" read as a broken number in locales that write "2,5".
  std::setlocale(LC_MESSAGES, "");
  if (!locale_dir.empty()) bindtextdomain(text_domain, locale_dir.c_str());
  // The catalogue is UTF-8 and so is everything the program prints, whatever LC_CTYPE says.
  bind_textdomain_codeset(text_domain, "UTF-8");
  // The C library's own messages too (strerror's, in a file's error): in the C character type
  // they would come out as question marks.
  bind_textdomain_codeset("libc", "UTF-8");
}

const char* translated(const char* english) { return dgettext(text_domain, english); }

}  // namespace quorvel
