/*
 * Runs a call on a fresh thread and waits a limited time for it. A call that returns in time only
 * has its thread handle closed; one that does not gets a gtest failure line naming the running
 * test, and the whole process is killed.
 */
#include "bounded_call.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

namespace testing_support {

namespace {

// The parameter is the caller's std::function, which stays alive because the caller blocks until
// this returns or the process ends.
DWORD WINAPI run_call(void* parameter) {
  (*static_cast<const std::function<void()>*>(parameter))();
  return 0;
}

std::string running_test() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test == nullptr ? std::string("(no test)") : std::string(test->test_suite_name()) + "." + test->name();
}

[[noreturn]] void end_program(unsigned long limit_ms, const std::string& what) {
  std::fflush(stdout);
  std::fprintf(stderr, "[  FAILED  ] %s: %s did not return within %lu ms; the test program ends here\n",
               running_test().c_str(), what.c_str(), limit_ms);
  std::fflush(stderr);
  // No clean exit: library detach and static destructors would run beside
  // the stuck thread.
  TerminateProcess(GetCurrentProcess(), kTimedOutExitCode);
  // Keeps the function from returning in case TerminateProcess comes back before the process is
  // gone.
  for (;;) Sleep(INFINITE);
}

}  // namespace

void finishes_within(unsigned long limit_ms, const std::string& what, const std::function<void()>& call) {
  // The const_cast only carries the address through the void* parameter; run_call treats it as
  // const again.
  HANDLE thread = CreateThread(nullptr, 0, &run_call, const_cast<std::function<void()>*>(&call), 0, nullptr);
  if (thread == nullptr) {
    ADD_FAILURE() << "no thread for " << what << ": error " << GetLastError();
    return;
  }
  const bool returned = WaitForSingleObject(thread, limit_ms) == WAIT_OBJECT_0;
  if (!returned) end_program(limit_ms, what);
  CloseHandle(thread);
}

}  // namespace testing_support
