#include "bounded_call.h"

#include <windows.h>

#include <memory>

namespace testing_support {

namespace {

DWORD WINAPI run_call(void* parameter) {
  // The thread owns its copy: after a timeout the caller no longer waits.
  const std::unique_ptr<std::function<void()>> call(static_cast<std::function<void()>*>(parameter));
  (*call)();
  return 0;
}

}  // namespace

bool returns_within(unsigned long limit_ms, const std::function<void()>& call) {
  auto* copy = new std::function<void()>(call);
  HANDLE thread = CreateThread(nullptr, 0, &run_call, copy, 0, nullptr);
  if (thread == nullptr) {
    delete copy;
    return false;
  }
  const bool returned = WaitForSingleObject(thread, limit_ms) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return returned;
}

}  // namespace testing_support
