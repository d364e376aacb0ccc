#pragma once
// Lets a test run out of memory: while an AllocationBudget lives, the test
// program's allocations fail once `budget` of them have been made.
namespace dispatch_test {

class AllocationBudget {
 public:
  explicit AllocationBudget(int budget);
  ~AllocationBudget();
  AllocationBudget(const AllocationBudget&) = delete;
  AllocationBudget& operator=(const AllocationBudget&) = delete;
};

}  // namespace dispatch_test
