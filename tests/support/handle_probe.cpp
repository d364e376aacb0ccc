/*
 * Creates 256 unnamed events, keeps the highest handle value among them and closes them all, so
 * two readings taken apart show the handles left open in between.
 */
#include "handle_probe.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace testing_support {

std::uintptr_t handle_table_height() {
  constexpr int kBatch = 256;
  std::vector<HANDLE> batch;
  for (int i = 0; i < kBatch; ++i) batch.push_back(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::uintptr_t height = 0;
  for (HANDLE h : batch) {
    height = std::max(height, reinterpret_cast<std::uintptr_t>(h));
    CloseHandle(h);
  }
  return height;
}

}  // namespace testing_support
