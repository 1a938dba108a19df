// A number of seconds as the messages write it: "3", "1.5", "0.1", never "3.000000".
#pragma once

#include <sstream>
#include <string>

namespace quorvel {

/// `seconds` in the shortest form that shows it, written the C way whatever the locale.
inline std::string seconds_text(double seconds) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << seconds;
  return text.str();
}

}  // namespace quorvel
