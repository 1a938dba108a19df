#include "tests/support/scoped_env.h"

#include <cstdlib>

namespace quorvel::testing {

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  set(value);
}

ScopedEnv::~ScopedEnv() { set(old_ ? old_->c_str() : nullptr); }

void ScopedEnv::set(const char* value) {
#ifdef _WIN32
  // Windows knows no empty variable: an empty value removes it.
  _putenv_s(name_.c_str(), value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name_.c_str(), value, 1);
  } else {
    unsetenv(name_.c_str());
  }
#endif
}

}  // namespace quorvel::testing
