#include <iostream>

#include "cli/cli_app.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return quorvel::run_cli(
      args, {std::cin, std::cout, std::cerr, quorvel::platform::standard_error_is_terminal()});
}
