#include "server/exception_records.h"

#include <windows.h>

#include <cxxabi.h>

namespace __cxxabiv1 {

// The runtime's layout of the record: the exceptions being handled, newest
// first, and how many are raised and not yet caught.
struct __cxa_eh_globals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

}  // namespace __cxxabiv1

using __cxxabiv1::__cxa_eh_globals;

namespace {

// Records for this many threads at once. A record is empty again as soon
// as the library's boundary has caught what was raised, so only threads
// inside a call at the same moment compete for the last one.
constexpr int kRecords = 256;

__cxa_eh_globals records[kRecords];
LONG taken[kRecords];
// For the threads beyond the table, and for a process out of thread slots.
__cxa_eh_globals shared_record;

constexpr DWORD kNoSlot = TLS_OUT_OF_INDEXES;
LONG slot_state = 0;  // 0 none yet, 1 being made, 2 made
DWORD slot = kNoSlot;

// The thread slot that points at each thread's record, made on first use.
DWORD thread_slot() noexcept {
  if (InterlockedCompareExchange(&slot_state, 1, 0) == 0) {
    slot = TlsAlloc();
    InterlockedExchange(&slot_state, 2);
  }
  while (InterlockedCompareExchange(&slot_state, 2, 2) != 2) Sleep(0);
  return slot;
}

int index_of(const __cxa_eh_globals* record) noexcept {
  for (int i = 0; i < kRecords; ++i) {
    if (record == &records[i]) return i;
  }
  return -1;
}

// This thread's record, taking a free one from the table on first use.
__cxa_eh_globals* record_of_this_thread() noexcept {
  const DWORD index = thread_slot();
  if (index == kNoSlot) return &shared_record;
  if (auto* record = static_cast<__cxa_eh_globals*>(TlsGetValue(index))) return record;
  for (int i = 0; i < kRecords; ++i) {
    if (InterlockedCompareExchange(&taken[i], 1, 0) == 0) {
      records[i] = {nullptr, 0};
      TlsSetValue(index, &records[i]);
      return &records[i];
    }
  }
  return &shared_record;
}

}  // namespace

// Asked for while raising and catching, between a failed call and the read
// of its error code: the thread's last error stays as it was.
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
  const DWORD last_error = GetLastError();
  __cxa_eh_globals* record = record_of_this_thread();
  SetLastError(last_error);
  return record;
}

extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept { return __cxa_get_globals_fast(); }

void ReleaseThreadExceptionRecord() noexcept {
  if (InterlockedCompareExchange(&slot_state, 2, 2) != 2 || slot == kNoSlot) return;
  const int i = index_of(static_cast<__cxa_eh_globals*>(TlsGetValue(slot)));
  TlsSetValue(slot, nullptr);
  if (i >= 0) InterlockedExchange(&taken[i], 0);
}

void ReleaseAllExceptionRecords() noexcept {
  if (InterlockedCompareExchange(&slot_state, 2, 2) != 2) return;
  if (slot != kNoSlot) TlsFree(slot);
  slot = kNoSlot;
}
