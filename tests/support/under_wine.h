// Whether the tests run under Wine rather than Windows, for the few cases where Wine behaves
// otherwise than the system it stands in for, so that such a test says so and is skipped there.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorvel::testing {

inline bool under_wine() {
#ifdef _WIN32
  // Wine's ntdll exports a function of its own that Windows' never has.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

}  // namespace quorvel::testing
