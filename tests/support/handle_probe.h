#pragma once
// Detects handles left open. Wine keeps no handle count, but it fills its
// handle table from the lowest free slot: the highest of a batch of fresh
// handles moves up by one slot for every handle left open in between.
#include <cstdint>

namespace testing_support {

std::uintptr_t handle_table_height();

}  // namespace testing_support
