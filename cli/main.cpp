#include <iostream>

#include "cli/cli_app.h"
#include "platform/platform.h"
#include "text/translation.h"

int main(int argc, char** argv) {
  quorvel::start_translation(quorvel::locale_folder_for(quorvel::platform::program_folder()));
  const std::vector<std::string> args(argv, argv + argc);
  return quorvel::run_cli(
      args, {std::cin, std::cout, std::cerr, quorvel::platform::standard_error_is_terminal()});
}
