#pragma once
// Lets a test run out of memory: while an AllocationBudget lives, the test
// program's allocations fail once `budget` of them have been made.
// Compiled into each test program that needs it, never into the shared
// support library: it replaces the program's allocator.
namespace testing_support {

class AllocationBudget {
 public:
  explicit AllocationBudget(int budget);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;
};

}  // namespace testing_support
