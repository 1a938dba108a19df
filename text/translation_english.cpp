// The messages where the system has no gettext (the Windows build, so far): English, the source
// language, whatever the user's language; the Chinese catalogue is not read there yet.
#include "text/translation.h"

namespace quorvel {

void start_translation(const std::string& /*locale_dir*/) {}

const char* translated(const char* english) { return english; }

}  // namespace quorvel
