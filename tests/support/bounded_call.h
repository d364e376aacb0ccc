#pragma once
// Runs a call on a thread of its own and waits for it a limited time, so a
// call that never returns fails its test instead of stopping the run.
#include <functional>
#include <string>

namespace testing_support {

// The test program's exit code when a bounded call did not return in time.
constexpr int kTimedOutExitCode = 124;

// Returns once `call` has returned. A call still running after `limit_ms`
// ends the test program at once with kTimedOutExitCode, after a failure
// line naming the running test and `what`: the thread cannot be stopped
// safely, and it holds references into the caller's stack, so nothing of
// the program may run on beside it.
void finishes_within(unsigned long limit_ms, const std::string& what, const std::function<void()>& call);

}  // namespace testing_support
