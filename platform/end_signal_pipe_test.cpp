/*
 * Sends real end signals to the test's own process and checks that EndSignalPipe reports each as a
 * number, puts the earlier handling back when destroyed, and can end the process by that same
 * signal. Each pipe lives for one loop round or block, so two never coexist.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "platform/platform.h"

namespace quorvel::platform {
namespace {

// Whether the pipe becomes readable; the bound only matters when the test fails.
bool readable(int handle) {
  pollfd watched{handle, POLLIN, 0};
  return ::poll(&watched, 1, 5000) == 1;
}

TEST(EndSignalPipe, EachEndSignalBecomesAByteInsteadOfEndingTheProgram) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EndSignalPipe pipe;
    // Nothing has arrived yet, so this must return 0 without waiting.
    EXPECT_EQ(pipe.take_signal(), 0) << signal;
    ASSERT_EQ(::kill(::getpid(), signal), 0);
    ASSERT_TRUE(readable(pipe.read_end())) << signal;
    EXPECT_EQ(pipe.take_signal(), signal);
    EXPECT_EQ(pipe.taken(), signal);
  }
}

TEST(EndSignalPipe, GivesTheSignalsTheirEarlierHandlingBack) {
  struct sigaction before = {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
  { EndSignalPipe pipe; }
  struct sigaction after = {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(EndSignalPipeDeathTest, EndByEndsTheProgramAsTheSignalWould) {
  // The threadsafe style runs the test binary afresh for the child, which the signal kills in
  // place of the test run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EXIT(
        {
          EndSignalPipe pipe;
          ::kill(::getpid(), signal);
          readable(pipe.read_end());
          EndSignalPipe::end_by(pipe.take_signal());
        },
        ::testing::KilledBySignal(signal), "")
        << signal;
  }
}

}  // namespace
}  // namespace quorvel::platform
