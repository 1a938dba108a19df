// The window program, started afresh, ends through its Quit when asked to end by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_files.h"

// POSIX leaves its declaration to the program; glibc's <unistd.h> has it only with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// The signals `pid` catches, from its status in /proc (Linux); 0 when it cannot be read.
unsigned long long caughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  }
  return 0;
}

TEST(WindowProgram, EndSignalsQuitTheWindowAndThenEndItAsTheSignalWould) {
  quorvel::testing::ScopedTempDir dir;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    std::vector<std::string> args = {QUORVEL_GUI_PROGRAM, "-o", dir.path().string()};
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);

    // The program catches the three before anything else; until then a signal would end it
    // without a clean quit, so the test waits for that (the bound only matters when it fails).
    const unsigned long long wanted =
        (1ULL << (SIGTERM - 1)) | (1ULL << (SIGINT - 1)) | (1ULL << (SIGHUP - 1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((caughtSignals(child) & wanted) != wanted &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(caughtSignals(child) & wanted, wanted) << signal;
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
        << signal << ": status " << status;
  }
}

}  // namespace
