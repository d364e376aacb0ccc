// Firing OnLauncherReady to connected sinks. The library fires it only
// while constructing an object, before any sink can connect, so the firing
// itself is driven here on an object built in the test program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/tessavo_ctrl.h"
#include "unit_module.h"

namespace {

using Control = CHeapObject<CTessavoCtrl>;

// Records every call; may run `during` inside its Invoke.
class RecordingSink : public IDispatch {
 public:
  explicit RecordingSink(HRESULT answer = S_OK) : answer_(answer) {}
  virtual ~RecordingSink() = default;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch) &&
        !IsEqualGUID(iid, DIID__ITessavoCtrlEvents)) {
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  // The counts are plain numbers and never delete the sink, which lives on the test's stack; a
  // final count of zero shows every reference the control took was returned.
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override {
    // Each call becomes one text: dispatch id, locale, flags, whether IID_NULL was passed,
    // argument counts, the single string argument if there is one, and whether only a result
    // pointer was supplied, so a whole call can be compared as one string.
    std::wstring call = std::to_wstring(member) + L" " + std::to_wstring(locale) + L" " + std::to_wstring(flags);
    call += IsEqualGUID(iid, IID_NULL) ? L" null-iid" : L" iid";
    call += L" args=" + std::to_wstring(params->cArgs) + L"/" + std::to_wstring(params->cNamedArgs);
    if (params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      BSTR text = V_BSTR(&params->rgvarg[0]);
      call += text == nullptr ? L" <null>" : L" '" + std::wstring(text) + L"'";
    }
    call += result != nullptr && exception == nullptr && arg_error == nullptr ? L" result-only" : L" extra";
    calls.push_back(call);
    // The count is captured mid-call so a test can see whether the control holds the sink while
    // calling it.
    refs_during_call = refs;
    if (during) during();
    return answer_;
  }

  LONG refs = 0;
  LONG refs_during_call = 0;
  std::vector<std::wstring> calls;
  std::function<void()> during;

 private:
  HRESULT answer_;
};

class FireEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Control::CreateInstance(&control_), S_OK);
    // TearDown expects this single reference to be the last, so its Release must reach zero.
    control_->AddRef();
  }
  void TearDown() override {
    EXPECT_EQ(control_->Release(), 0u);
    // A lock count of zero shows no module lock outlives the object.
    EXPECT_EQ(unitModule.GetLockCount(), 0);
  }
  DWORD Advise(RecordingSink& sink) {
    DWORD cookie = 0;
    EXPECT_EQ(control_->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
    return cookie;
  }
  Control* control_ = nullptr;
};

TEST_F(FireEvent, NoSinkMeansNoCallAndSuccess) {
  EXPECT_EQ(control_->FireOnLauncherReady(nullptr), S_OK);
  // FinalConstruct also fires the event, and with no sink connected it must still succeed.
  EXPECT_EQ(control_->FinalConstruct(), S_OK);
}

TEST_F(FireEvent, EverySinkIsCalledAndTheLastOneDecides) {
  // Two sinks with different answers show that a failing sink does not stop the walk and that the
  // returned HRESULT is the last sink's.
  RecordingSink failing(DISP_E_MEMBERNOTFOUND), fine(S_OK);
  Advise(failing);
  Advise(fine);
  BSTR text = SysAllocString(L"1.0.0.1");
  EXPECT_EQ(control_->FireOnLauncherReady(text), S_OK);
  SysFreeString(text);
  // Dispatch id 1, locale 1024, DISPATCH_METHOD, IID_NULL, one positional argument and no named
  // ones, the text itself, and a result pointer without exception or argument-error pointers.
  const std::wstring expected = L"1 1024 1 null-iid args=1/0 '1.0.0.1' result-only";
  EXPECT_EQ(failing.calls, std::vector<std::wstring>{expected});
  EXPECT_EQ(fine.calls, std::vector<std::wstring>{expected});
  // One reference belongs to the connection made by Advise, the other is held across the call.
  EXPECT_EQ(failing.refs_during_call, 2) << "the sink is held while it is called";

  // Cookies are given out from 1 in Advise order, so 2 is the fine sink; with only the failing
  // sink left, its error is returned.
  ASSERT_EQ(control_->Unadvise(2), S_OK);
  EXPECT_EQ(control_->FireOnLauncherReady(nullptr), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(failing.calls.back(), L"1 1024 1 null-iid args=1/0 <null> result-only");
  ASSERT_EQ(control_->Unadvise(1), S_OK);
  // Both counts at zero mean every connection reference and every reference held across a call was
  // released.
  EXPECT_EQ(failing.refs + fine.refs, 0);
}

TEST_F(FireEvent, FinalConstructAnnouncesTheVersionOfTheModule) {
  RecordingSink sink;
  Advise(sink);
  // This program is the module here; it carries version 4.2.0.6.
  for (int creation = 0; creation < 2; ++creation) EXPECT_EQ(control_->FinalConstruct(), S_OK);
  const std::wstring expected = L"1 1024 1 null-iid args=1/0 '4.2.0.6' result-only";
  EXPECT_EQ(sink.calls, (std::vector<std::wstring>{expected, expected}));
  ASSERT_EQ(control_->Unadvise(1), S_OK);
}

TEST_F(FireEvent, SinksMayConnectAndDisconnectWhileCalled) {
  RecordingSink sinks[4];
  RecordingSink late;
  for (RecordingSink& s : sinks) Advise(s);
  // The first sink connects another, which grows the list, and disconnects
  // itself; the list is walked only as far as it reached when firing began.
  sinks[0].during = [&] {
    // The four sinks took cookies 1 to 4, so this connection gets 5 even while firing is under
    // way.
    EXPECT_EQ(Advise(late), 5u);
    EXPECT_EQ(control_->Unadvise(1), S_OK);
  };
  EXPECT_EQ(control_->FireOnLauncherReady(nullptr), S_OK);
  for (const RecordingSink& s : sinks) EXPECT_EQ(s.calls.size(), 1u);
  EXPECT_TRUE(late.calls.empty());
  // Sink 0's connection was dropped inside its own call, yet the reference held for that call is
  // still released afterwards.
  EXPECT_EQ(sinks[0].refs, 0) << "released after its call though it disconnected during it";

  // Cookie 1 was removed during the call; the rest, including the late sink's 5, are removed here
  // so TearDown finds no connections.
  for (DWORD cookie = 2; cookie <= 5; ++cookie) EXPECT_EQ(control_->Unadvise(cookie), S_OK);
}

}  // namespace
