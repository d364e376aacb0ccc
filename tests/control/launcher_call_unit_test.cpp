// Only a refused path counts as success in the shells' launcher calls.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "control/launcher_call.h"
#include "launcher/compose_path.h"

namespace {

TEST(LauncherCall, RefusedPathSucceedsWithTheShellsValue) {
  LONG value = 0;
  // A path compose_path refuses counts as success, and value keeps the zero the shell would
  // return.
  EXPECT_EQ(launcher_call([&] { value = static_cast<LONG>(compose_path(L"w", L"/", L"", L"", L"").size()); }), S_OK);
  EXPECT_EQ(value, 0);
}

TEST(LauncherCall, UnrelatedOutOfRangeIsNoSuccess) {
  // An out_of_range from elsewhere, even one with the same message, maps to E_UNEXPECTED, so only
  // a refused path is taken as success.
  EXPECT_EQ(launcher_call([] { (void)std::wstring(L"ab").substr(5); }), E_UNEXPECTED);
  EXPECT_EQ(launcher_call([]() -> HRESULT { throw std::out_of_range("invalid string position"); }), E_UNEXPECTED);
}

TEST(LauncherCall, OutOfMemoryStaysOutOfMemory) {
  // bad_alloc keeps its own error code instead of becoming E_UNEXPECTED.
  EXPECT_EQ(launcher_call([]() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
}

}  // namespace
