#include "tests/support/messages_language.h"

#include <clocale>

#include "text/translation.h"

namespace quorvel::testing {

ScopedMessagesLanguage::ScopedMessagesLanguage(const char* language) {
  locale_.emplace("LC_ALL", "C.UTF-8");
  language_.emplace("LANGUAGE", language);
  start_translation(QUORVEL_LOCALE_DIR);
}

ScopedMessagesLanguage::~ScopedMessagesLanguage() {
  language_.reset();
  locale_.reset();
#ifdef _WIN32
  // The catalogue's reader chooses the language anew only when asked.
  start_translation(QUORVEL_LOCALE_DIR);
#else
  // gettext forgets the translations it found once the locale is set again.
  std::setlocale(LC_MESSAGES, "");
#endif
}

}  // namespace quorvel::testing
