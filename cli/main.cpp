#include <unistd.h>

#include <iostream>

#include "cli/cli_app.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  return quorvel::run_cli(args, {std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1});
}
