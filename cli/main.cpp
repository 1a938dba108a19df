#include <exception>
#include <iostream>

#include "capture/capture_failure.h"
#include "cli/cli_app.h"
#include "options/capture_args.h"
#include "platform/platform.h"
#include "text/translation.h"

int main(int argc, char** argv) {
  const quorvel::platform::Utf8StandardStreams utf8_output;
  quorvel::start_translation(quorvel::locale_folder_for(quorvel::platform::program_folder()));
  const std::vector<std::string> args(argv, argv + argc);
  try {
    // Once the cookie is read the process holds the user's login: a core dump, or a debugger
    // that another program of the same user attaches, must not be able to carry it off.
    return quorvel::run_cli(
        args, {std::cin, std::cout, std::cerr, quorvel::platform::standard_error_is_terminal()}, {},
        quorvel::platform::forbid_memory_inspection);
  } catch (const std::exception& e) {
    // run_cli reports every failure of a capture; what comes here is a fault of the program.
    std::cerr << quorvel::message_line("quorvel2ris", quorvel::internal_error_message(e.what()))
              << std::flush;
    return 1;
  }
}
