#pragma once
// Holds a critical section for the guard's lifetime, on every way out.
#include <windows.h>

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CRITICAL_SECTION& lock) noexcept : lock_(&lock) { EnterCriticalSection(lock_); }
  ~CriticalSectionGuard() { LeaveCriticalSection(lock_); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CRITICAL_SECTION* lock_;
};
