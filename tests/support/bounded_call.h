#pragma once
// Runs a call on a thread of its own and waits for it a limited time, so a
// call that never returns fails its test instead of stopping the run.
#include <functional>

namespace testing_support {

// True when `call` returned within `limit_ms`. A call that did not is left
// running; it cannot be stopped safely, and the test program ends with it.
bool returns_within(unsigned long limit_ms, const std::function<void()>& call);

}  // namespace testing_support
