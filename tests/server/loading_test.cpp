// Loading the built Tessavo1.dll: what a load, an object and an unload
// leave in the process. A browser loads and unloads controls all the time;
// a kernel object made at load costs a round trip to the kernel each time
// and, kept past unload, one handle more each time.
#include <windows.h>
#include <unknwn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Tessavo1.h"
#include "handle_probe.h"
#include "server_library.h"
#include "test_files.h"

namespace {

using testing_support::handle_table_height;
using testing_support::ServerLibrary;

// Loads the library, makes one control through its class factory and
// calls `while_held` with both alive; then releases them and unloads.
template <class Fn>
void load_create_unload(Fn while_held) {
  ServerLibrary library;
  ASSERT_TRUE(library.loaded());
  IClassFactory* factory = nullptr;
  ASSERT_EQ(library.GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
  IUnknown* control = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&control)), S_OK);
  while_held();
  if (control != nullptr) control->Release();
  factory->Release();
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

class Loading : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitialize(nullptr);
    testing_support::KeepImportsLoaded(testing_support::built_file(L"Tessavo1.dll").wstring());
  }
  static void TearDownTestSuite() { CoUninitialize(); }

  void SetUp() override {
    const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "another holder keeps the library loaded";
  }
};

TEST_F(Loading, ALoadAndAnObjectOpenNoHandle) {
  load_create_unload([] {});  // whatever the platform sets up once per process
  const std::uintptr_t before = handle_table_height();
  std::uintptr_t while_loaded = 0;
  load_create_unload([&] { while_loaded = handle_table_height(); });
  EXPECT_EQ(while_loaded, before) << "the library opened a handle while loading or creating";
}

TEST_F(Loading, LoadCyclesLeaveNoHandleBehind) {
  load_create_unload([] {});
  const std::uintptr_t before = handle_table_height();
  for (int cycle = 0; cycle < 20; ++cycle) load_create_unload([] {});
  EXPECT_EQ(handle_table_height(), before) << "handles left behind by 20 load cycles";
}

}  // namespace
