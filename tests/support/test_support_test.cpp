// What the test support promises every test: a bounded call that does not
// return ends its test program (no thread is left running with references
// into a finished test's stack), and no display reaches a test.
#include "bounded_call.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

using testing_support::finishes_within;
using testing_support::kTimedOutExitCode;

TEST(BoundedCall, ACallThatReturnsInTimeLetsTheTestGoOn) {
  int calls = 0;
  finishes_within(5000, "a counting call", [&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(BoundedCallDeathTest, ACallThatDoesNotReturnEndsTheProgramNamingIt) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        finishes_within(200, "a call that sleeps forever", [] { Sleep(INFINITE); });
        // Never reached: the program ends inside the call above.
        ExitProcess(0);
      },
      ::testing::ExitedWithCode(kTimedOutExitCode),
      "BoundedCallDeathTest.ACallThatDoesNotReturnEndsTheProgramNamingIt: a call that sleeps forever did not "
      "return within 200 ms");
}

// Set, it would let a dialog of the shell block a launch test.
TEST(TestEnvironment, NoDisplayReachesTheTests) {
  EXPECT_EQ(GetEnvironmentVariableW(L"DISPLAY", nullptr, 0), 0u);
  EXPECT_EQ(GetEnvironmentVariableW(L"WAYLAND_DISPLAY", nullptr, 0), 0u);
}

}  // namespace
