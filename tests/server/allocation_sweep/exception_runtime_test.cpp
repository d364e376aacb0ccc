// The runtime behind the library's exceptions: an exception leaves nothing
// allocated once the library has unloaded, and an exception raised while
// every allocation fails still ends in a result code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "Tessavo1.h"
#include "allocation_faults.h"
#include "run_program.h"
#include "server_library.h"
#include "test_files.h"

namespace {

using testing_support::AllocationFaults;

// One long text: copying it needs a block, and the control copies it with
// the C++ allocator, which answers a refusal with an exception.
const wchar_t kLongText[] = L"a text long enough to need a block of its own, and then some";

// Loads the library afresh (counting from before its start-up), makes a
// control, and writes a property with allocation `point` refused (from
// then on when `persistent`); then releases everything and unloads.
// Returns the property write's result.
HRESULT write_with_refusal(long point, bool persistent, long* left_allocated) {
  const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
  std::unique_ptr<AllocationFaults> counted;
  HMODULE module = AllocationFaults::LoadCounted(path, counted);
  if (module == nullptr || !counted) return E_UNEXPECTED;
  HRESULT hr = E_UNEXPECTED;
  {
    AllocationFaults& faults = *counted;
    testing_support::ServerLibrary library(path, module);
    IClassFactory* factory = nullptr;
    ITessavoCtrl* control = nullptr;
    if (SUCCEEDED(library.GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory)))) {
      if (SUCCEEDED(factory->CreateInstance(nullptr, IID_ITessavoCtrl, reinterpret_cast<void**>(&control)))) {
        BSTR text = SysAllocString(kLongText);
        faults.Refuse(point, persistent);
        hr = control->put_argMode(text);
        faults.Refuse(0, false);
        SysFreeString(text);
        control->Release();
      }
      factory->Release();
    }
    library.Unload();
    if (left_allocated != nullptr) *left_allocated = faults.live_blocks();
  }
  return hr;
}

class ExceptionRuntime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }
};

TEST_F(ExceptionRuntime, ALoadAndUnloadLeaveNothingAllocated) {
  const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
  std::unique_ptr<AllocationFaults> counted;
  HMODULE module = AllocationFaults::LoadCounted(path, counted);
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(counted);
  EXPECT_GT(counted->hooked_entries(), 0);
  FreeLibrary(module);
  EXPECT_EQ(counted->live_blocks(), 0) << "left after unload: " << testing::PrintToString(counted->DescribeLiveBlocks());
}

// Start-up with each of its allocations refused in turn: the load succeeds
// or is refused, and either way nothing stays allocated.
TEST_F(ExceptionRuntime, StartUpOutOfMemoryLeavesNothingAllocated) {
  const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
  long points = 0;
  {
    std::unique_ptr<AllocationFaults> counted;
    HMODULE module = AllocationFaults::LoadCounted(path, counted);
    ASSERT_NE(module, nullptr);
    points = counted->points();
    FreeLibrary(module);
  }
  EXPECT_GT(points, 0) << "start-up allocates nothing";
  for (long point = 1; point <= points; ++point) {
    for (bool persistent : {false, true}) {
      std::unique_ptr<AllocationFaults> counted;
      HMODULE module = AllocationFaults::LoadCounted(path, counted, point, persistent);
      ASSERT_TRUE(counted);
      if (module != nullptr) FreeLibrary(module);
      EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "point " << point;
      EXPECT_EQ(counted->live_blocks(), 0) << "point " << point << (persistent ? " and later" : " once") << ": "
                                           << testing::PrintToString(counted->DescribeLiveBlocks());
    }
  }
}

TEST_F(ExceptionRuntime, NothingOfTheLibrarysOwnStaysAllocatedAfterAnExceptionAndUnload) {
  long left = -1;
  ASSERT_EQ(write_with_refusal(0, false, &left), S_OK);
  ASSERT_EQ(left, 0) << "the library leaks without any exception";

  // The first exception of the load: the refused copy throws, the boundary
  // answers; whatever the runtime set up for it must go with the library.
  EXPECT_EQ(write_with_refusal(1, false, &left), E_OUTOFMEMORY);
  EXPECT_EQ(left, 0) << "blocks the runtime allocated for the exception outlive the library";
}

// The write of the test below, in a process of its own: a runtime that
// cannot raise an exception ends the process instead of returning. Run only
// by that test.
TEST(ExceptionRuntimeChild, DISABLED_WriteWithEveryAllocationRefused) {
  CoInitialize(nullptr);
  const HRESULT hr = write_with_refusal(1, true, nullptr);
  std::printf("the write ended with 0x%08lX\n", static_cast<unsigned long>(hr));
  std::fflush(stdout);
  CoUninitialize();
}

TEST_F(ExceptionRuntime, AnExceptionWithEveryAllocationRefusedEndsInAResultCode) {
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  const testing_support::ProgramRun child = testing_support::run_program(
      L"\"" + std::wstring(program) +
      L"\" --gtest_filter=ExceptionRuntimeChild.* --gtest_also_run_disabled_tests --gtest_color=no");
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << "the write never returned";
  EXPECT_NE(child.output.find("the write ended with 0x8007000E"), std::string::npos) << child.output;
  EXPECT_EQ(child.exit_code, 0u) << child.output;
}

}  // namespace
