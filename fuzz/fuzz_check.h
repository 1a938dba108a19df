// What a fuzz target does when a property fails: say which, and abort so that libFuzzer keeps
// the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/utf8.h"

namespace quorvel::fuzz {

inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

/// Well-formed UTF-8: the clean-up would leave it as it is.
inline bool is_utf8(std::string_view text) { return quorvel::utf8_clean(text) == text; }

}  // namespace quorvel::fuzz
