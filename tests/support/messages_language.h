// The program's messages in another language for one test: the catalogues the build compiled,
// chosen as a user's environment would choose them.
#pragma once

#include <optional>

#include "tests/support/scoped_env.h"

namespace quorvel::testing {

/// Speaks `language` ("zh_CN") from the build's catalogues while it lives, then what the
/// environment said before.
class ScopedMessagesLanguage {
 public:
  explicit ScopedMessagesLanguage(const char* language);
  ~ScopedMessagesLanguage();
  ScopedMessagesLanguage(const ScopedMessagesLanguage&) = delete;
  ScopedMessagesLanguage& operator=(const ScopedMessagesLanguage&) = delete;

 private:
  // gettext reads LANGUAGE only for a locale other than C.
  std::optional<ScopedEnv> locale_;
  std::optional<ScopedEnv> language_;
};

}  // namespace quorvel::testing
