#include "tests/support/program_run.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdio>

namespace quorvel::testing {

#ifdef _WIN32

std::string shell_quoted(const std::string& text) {
  // As a Windows program splits its command line (CommandLineToArgvW): backslashes are literal
  // except before a quote, where they and the quote are escaped by backslashes.
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

ProgramRun run_program(const std::string& command) {
  ProgramRun result;
  // cmd /c, which _popen runs, takes the command line whole when it is quoted once more.
  FILE* const pipe = ::_popen(("\"" + command + "\"").c_str(), "rb");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  result.status = ::_pclose(pipe);
  return result;
}

#else

std::string shell_quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

ProgramRun run_program(const std::string& command) {
  ProgramRun result;
  FILE* const pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    result.output.append(buffer, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

#endif

}  // namespace quorvel::testing
