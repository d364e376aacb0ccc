// The direct road of Invoke when a member fails: the failure must reach the
// caller exactly as the platform's Invoke reports it (result code,
// exception record with the thread's error information, result). A control
// of the test's own fails every member; the same table of calls as in the
// differential test is made both ways on it.
#include <gtest/gtest.h>

#include "call_record.h"
#include "control/direct_invoke.h"
#include "framework/uncounted_dispatch.h"
#include "server_host.h"
#include "type_library_registration.h"

namespace {

using dispatch_test::CallShape;
using dispatch_test::ForEachCall;
using dispatch_test::Record;
using host::Ref;

// Every member clears its output, leaves error information for the thread
// when told to, counts the call and fails.
class FailingControl : public UncountedDispatch<ITessavoCtrl> {
 public:
  HRESULT failure = E_OUTOFMEMORY;
  bool leaves_error_info = false;
  int calls = 0;

  STDMETHOD(get_argMode)(BSTR* out) override { return Fail(out); }
  STDMETHOD(put_argMode)(BSTR) override { return Fail(); }
  STDMETHOD(get_argName)(BSTR* out) override { return Fail(out); }
  STDMETHOD(put_argName)(BSTR) override { return Fail(); }
  STDMETHOD(get_argument)(BSTR* out) override { return Fail(out); }
  STDMETHOD(put_argument)(BSTR) override { return Fail(); }
  STDMETHOD(FileExist)(BSTR, LONG* out) override { return Fail(out); }
  STDMETHOD(GetVersion)(BSTR, BSTR* out) override { return Fail(out); }
  STDMETHOD(Init)(BSTR, LONG* out) override { return Fail(out); }
  STDMETHOD(Launch)(LONG* out) override { return Fail(out); }

 private:
  template <class T>
  HRESULT Fail(T* out) {
    *out = T{};
    return Fail();
  }
  HRESULT Fail() {
    ++calls;
    if (leaves_error_info) {
      Ref<ICreateErrorInfo> create;
      Ref<IErrorInfo> info;
      if (SUCCEEDED(CreateErrorInfo(create.put())) &&
          SUCCEEDED(create->SetDescription(const_cast<LPOLESTR>(L"broken"))) &&
          SUCCEEDED(create->SetSource(const_cast<LPOLESTR>(L"test"))) &&
          SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) {
        SetErrorInfo(0, info.get());
      }
    }
    return failure;
  }
};

class DirectInvokeFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_FALSE(dispatch_test::type_library_keys_present()) << "the prefix already holds the type library";
    ASSERT_EQ(registration_.Register(), S_OK);
    Ref<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Tessavo1Lib, 1, 0, 0x409, library.put()), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITessavoCtrl, info_.put()), S_OK);
  }
  void TearDown() override {
    info_.reset();
    registration_.Unregister();
    EXPECT_FALSE(dispatch_test::type_library_keys_present()) << "the type library's keys were left behind";
    CoUninitialize();
  }

  dispatch_test::TypeLibraryRegistration registration_;
  Ref<ITypeInfo> info_;
};

TEST_F(DirectInvokeFailure, AFailingMemberIsReportedAsThePlatformReportsIt) {
  const struct {
    HRESULT failure;
    bool error_info;
  } failures[] = {{E_OUTOFMEMORY, false}, {E_OUTOFMEMORY, true}, {E_UNEXPECTED, false}};
  for (const auto& f : failures) {
    FailingControl target;
    target.failure = f.failure;
    target.leaves_error_info = f.error_info;
    int direct = 0;
    ForEachCall([&](const CallShape& call) {
      const int calls_before = target.calls;
      const std::wstring mine =
          Record(call.params, call.pointers, L"name", [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
            HRESULT hr = S_OK;
            if (DirectInvoke(target, *info_.get(), call.member, call.flags, d, r, e, a, hr)) {
              ++direct;
              return hr;
            }
            return info_->Invoke(static_cast<ITessavoCtrl*>(&target), call.member, call.flags, d, r, e, a);
          });
      const int my_calls = target.calls - calls_before;
      const std::wstring platform =
          Record(call.params, call.pointers, L"name", [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
            return info_->Invoke(static_cast<ITessavoCtrl*>(&target), call.member, call.flags, d, r, e, a);
          });
      EXPECT_EQ(mine, platform) << "member " << call.member << ", flags " << call.flags << ", " << call.params.what
                                << ", " << call.pointers.what << ", failure " << std::hex << f.failure;
      EXPECT_EQ(my_calls, target.calls - calls_before - my_calls) << "the member is called once either way";
    });
    EXPECT_GT(direct, 20) << "the calls pages make take the direct road";
  }
}

}  // namespace
