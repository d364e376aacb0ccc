#include "server/exception_storage.h"

#include <windows.h>

#include <cxxabi.h>
#include <unwind.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <typeinfo>

void (*before_first_exception)(void) = nullptr;

namespace {

// The runtime's header in front of every exception object, and the record
// of a rethrown exception_ptr; the runtime reads and writes them, so their
// size is the runtime's.
struct ExceptionHeader {
  std::type_info* type;
  void (*destructor)(void*);
  std::terminate_handler unexpected_handler;
  std::terminate_handler terminate_handler;
  ExceptionHeader* next;
  int handler_count;
  int handler_switch_value;
  const unsigned char* action_record;
  const unsigned char* language_specific_data;
  _Unwind_Ptr catch_temp;
  void* adjusted_pointer;
  _Unwind_Exception unwind_header;
};

struct CountedExceptionHeader {
  int reference_count;
  ExceptionHeader header;
};

constexpr std::size_t kHeaderSize = sizeof(CountedExceptionHeader);
constexpr std::size_t kDependentSize = sizeof(ExceptionHeader);

// The reserve: enough for what this library raises (a result code or an
// allocation failure) on a few threads at once, nested a few deep.
constexpr int kReserveSlots = 16;
constexpr std::size_t kSlotSize = 384;
static_assert(kHeaderSize + 64 <= kSlotSize, "a slot holds a header and a small exception");

alignas(16) unsigned char reserve[kReserveSlots][kSlotSize];
LONG slot_taken[kReserveSlots];

void* take_slot(std::size_t size) noexcept {
  if (size > kSlotSize) return nullptr;
  for (int i = 0; i < kReserveSlots; ++i) {
    if (InterlockedCompareExchange(&slot_taken[i], 1, 0) == 0) return reserve[i];
  }
  return nullptr;
}

bool give_back_slot(void* block) noexcept {
  auto* const first = &reserve[0][0];
  auto* const byte = static_cast<unsigned char*>(block);
  if (byte < first || byte >= first + sizeof(reserve)) return false;
  InterlockedExchange(&slot_taken[(byte - first) / kSlotSize], 0);
  return true;
}

LONG prepared = 0;  // 0 not yet, 1 being prepared, 2 done

void prepare_once() noexcept {
  if (InterlockedCompareExchange(&prepared, 2, 2) == 2) return;
  if (InterlockedCompareExchange(&prepared, 1, 0) == 0) {
    if (before_first_exception != nullptr) before_first_exception();
    InterlockedExchange(&prepared, 2);
    return;
  }
  while (InterlockedCompareExchange(&prepared, 2, 2) != 2) Sleep(0);
}

// A zeroed block of `size` bytes from the heap or the reserve; the process
// ends when neither has one, as the runtime's own keeper does.
void* zeroed_block(std::size_t size) noexcept {
  prepare_once();
  void* block = std::malloc(size);
  if (block == nullptr) block = take_slot(size);
  if (block == nullptr) std::terminate();
  std::memset(block, 0, size);
  return block;
}

void release_block(void* block) noexcept {
  if (!give_back_slot(block)) std::free(block);
}

}  // namespace

namespace __cxxabiv1 {

extern "C" void* __cxa_allocate_exception(std::size_t thrown_size) noexcept {
  return static_cast<unsigned char*>(zeroed_block(thrown_size + kHeaderSize)) + kHeaderSize;
}

extern "C" void __cxa_free_exception(void* thrown_object) noexcept {
  release_block(static_cast<unsigned char*>(thrown_object) - kHeaderSize);
}

extern "C" __cxa_dependent_exception* __cxa_allocate_dependent_exception() noexcept {
  return static_cast<__cxa_dependent_exception*>(zeroed_block(kDependentSize));
}

extern "C" void __cxa_free_dependent_exception(__cxa_dependent_exception* record) noexcept { release_block(record); }

}  // namespace __cxxabiv1
