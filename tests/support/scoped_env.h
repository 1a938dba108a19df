// An environment variable set for one test and restored afterwards.
#pragma once

#include <optional>
#include <string>

namespace quorvel::testing {

/// Sets (or, with nullptr, removes) an environment variable for one test, then restores it. (On
/// Windows an empty value removes it too.)
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const char* value);
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quorvel::testing
