// A control created in one single-threaded apartment, put in the global
// interface table, taken out and called by a second one while the first
// pumps its messages; at the end nothing holds the library.
#include <gtest/gtest.h>

#include <thread>

#include "apartment_client.h"

namespace {

using apartments::Sink;

// Upper bound on how long this thread waits for the second apartment.
constexpr DWORD kPumpLimitMs = 60000;

// Serves the apartment's incoming calls until `done` is set or time runs out.
bool pump_until(HANDLE done) {
  // Unsigned subtraction of tick counts stays right across GetTickCount wrapping; the remaining
  // time is recomputed each round so the total wait stays within kPumpLimitMs.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD waited = GetTickCount() - start;
    if (waited >= kPumpLimitMs) return false;
    const DWORD woke = MsgWaitForMultipleObjects(1, &done, FALSE, kPumpLimitMs - waited, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) return true;
    // WAIT_OBJECT_0 + 1 means input arrived; any other result, a timeout or a failure, ends with
    // false.
    if (woke != WAIT_OBJECT_0 + 1) return false;
    MSG message;
    // The whole queue is drained before waiting again, because the wait wakes only for input that
    // came after the last look at the queue.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

// The second apartment's calls on the control are delivered to this thread as messages, so this
// thread pumps instead of only joining; a bare join would leave them unserved.
TEST(GlobalInterfaceTable, SecondApartmentGetsTheDirectResultsAndTheLibraryUnloadsAfterwards) {
  apartments::PreparedRecord prepared;
  ASSERT_TRUE(prepared.registration.ok());
  Sink sink_here;
  Sink sink_there;
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  {
    ITessavoCtrl* control = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_TessavoCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_ITessavoCtrl,
                               reinterpret_cast<void**>(&control)),
              S_OK);
    const std::vector<std::wstring> direct = apartments::exercise(control, prepared.record.name(), sink_here);
    EXPECT_EQ(direct, apartments::expected_results());

    IGlobalInterfaceTable* table = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER, IID_IGlobalInterfaceTable,
                               reinterpret_cast<void**>(&table)),
              S_OK);
    DWORD cookie = 0;
    ASSERT_EQ(table->RegisterInterfaceInGlobal(control, IID_ITessavoCtrl, &cookie), S_OK);

    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT taken = E_FAIL;
    std::vector<std::wstring> second;
    std::thread other([&] {
      CoInitialize(nullptr);
      ITessavoCtrl* proxy = nullptr;
      taken = table->GetInterfaceFromGlobal(cookie, IID_ITessavoCtrl, reinterpret_cast<void**>(&proxy));
      if (proxy != nullptr) {
        second = apartments::exercise(proxy, prepared.record.name(), sink_there);
        proxy->Release();
      }
      CoUninitialize();
      // Signalled after CoUninitialize, so the pump stops only once the second apartment is gone.
      SetEvent(done);
    });
    EXPECT_TRUE(pump_until(done)) << "the second apartment did not finish";
    other.join();
    CloseHandle(done);

    EXPECT_EQ(taken, S_OK);
    EXPECT_EQ(second, direct);
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(cookie), S_OK);
    table->Release();
    control->Release();
  }
  EXPECT_EQ(sink_here.refs, 0);
  EXPECT_EQ(sink_there.refs, 0);

  using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
  HMODULE library = GetModuleHandleW(L"Tessavo1.dll");
  ASSERT_NE(library, nullptr);
  const auto can_unload = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "DllCanUnloadNow")));
  ASSERT_NE(can_unload, nullptr);
  EXPECT_EQ(can_unload(), S_OK);
  // Delay 0 asks COM to free the unused library at once, so the module check right after it can
  // expect it gone.
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(L"Tessavo1.dll"), nullptr) << "the library stayed loaded";
  CoUninitialize();
}

}  // namespace
