/*
 * Replaces the program's operator new with one that throws std::bad_alloc once the budget set by a
 * live AllocationBudget reaches zero. The count is a plain global, and the destructor sets it back
 * to -1, meaning no limit.
 */
#include "allocation_budget.h"

#include <cstdlib>
#include <new>

namespace {

int allocationsLeft = -1;  // negative: no limit

}  // namespace

namespace testing_support {

AllocationBudget::AllocationBudget(int budget) { allocationsLeft = budget; }
AllocationBudget::~AllocationBudget() { allocationsLeft = -1; }

}  // namespace testing_support

// The program's allocator, with the budget applied.
void* operator new(std::size_t size) {
  if (allocationsLeft == 0) throw std::bad_alloc();
  if (allocationsLeft > 0) --allocationsLeft;
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
