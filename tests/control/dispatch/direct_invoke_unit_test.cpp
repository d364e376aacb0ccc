// The direct road of Invoke when a member fails: the failure must reach the
// caller exactly as the platform's Invoke reports it (result code,
// exception record with the thread's error information, result). A control
// of the test's own fails every member; the same table of calls as in the
// differential test is made both ways on it.
#include <gtest/gtest.h>

#include <string>

#include "call_record.h"
#include "control/direct_invoke.h"
#include "framework/uncounted_dispatch.h"
#include "resources/dispatch_ids.h"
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
  // Result code every member returns.
  HRESULT failure = E_OUTOFMEMORY;
  bool leaves_error_info = false;
  // Incremented once per member call, so a test can compare how often each road reached the
  // member.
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
  // Sets the output to its zero value before failing, so a failed call never leaves a BSTR or
  // number behind.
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
      // Each step runs only if the previous one succeeded; if any fails, no error information is
      // set and the member still returns its failure.
      if (SUCCEEDED(CreateErrorInfo(create.put())) &&
          SUCCEEDED(create->SetDescription(const_cast<LPOLESTR>(L"broken"))) &&
          SUCCEEDED(create->SetSource(const_cast<LPOLESTR>(L"test"))) &&
          SUCCEEDED(create->QueryInterface(IID_IErrorInfo, info.put_void()))) {
        // Replaces the thread's error information, which the platform's Invoke can copy into the
        // caller's exception record.
        SetErrorInfo(0, info.get());
      }
    }
    return failure;
  }
};

class DirectRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Registration must start from nothing, so TearDown can check that Unregister removed every
    // key.
    ASSERT_FALSE(dispatch_test::type_library_keys_present()) << "the prefix already holds the type library";
    ASSERT_EQ(registration_.Register(), S_OK);
    Ref<ITypeLib> library;
    ASSERT_EQ(LoadRegTypeLib(LIBID_Tessavo1Lib, 1, 0, 0x409, library.put()), S_OK);
    ASSERT_EQ(library->GetTypeInfoOfGuid(IID_ITessavoCtrl, info_.put()), S_OK);
  }
  // Undoes SetUp in reverse: type information, then the registration, then COM.
  void TearDown() override {
    info_.reset();
    registration_.Unregister();
    EXPECT_FALSE(dispatch_test::type_library_keys_present()) << "the type library's keys were left behind";
    CoUninitialize();
  }

  dispatch_test::TypeLibraryRegistration registration_;
  Ref<ITypeInfo> info_;
};

TEST_F(DirectRoad, AFailingMemberIsReportedAsThePlatformReportsIt) {
  // Two failure codes, one of them also with error information, so the exception record is
  // compared both filled and empty.
  const struct {
    HRESULT failure;
    bool error_info;
  } failures[] = {{E_OUTOFMEMORY, false}, {E_OUTOFMEMORY, true}, {E_UNEXPECTED, false}};
  for (const auto& f : failures) {
    // One control per failure setting. Its calls counter runs across the whole table, so each call
    // is measured as a difference.
    FailingControl target;
    target.failure = f.failure;
    target.leaves_error_info = f.error_info;
    int direct = 0;
    ForEachCall([&](const CallShape& call) {
      const int calls_before = target.calls;
      const std::wstring mine =
          Record(call.params, call.pointers, L"name", [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
            HRESULT hr = S_OK;
            // DirectInvoke returns false when it does not take the call; the same call then goes
            // to the platform's Invoke, so every call yields an outcome to compare.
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
      // Each Record starts from fresh arguments and marks, so equal texts mean equal result codes,
      // outputs and argument states.
      EXPECT_EQ(mine, platform) << "member " << call.member << ", flags " << call.flags << ", " << call.params.what
                                << ", " << call.pointers.what << ", failure " << std::hex << f.failure;
      // For example, 10 calls before, 11 after the first record and 12 after the second give 1 on
      // each side.
      EXPECT_EQ(my_calls, target.calls - calls_before - my_calls) << "the member is called once either way";
    });
    // Across the 8320 calls of the table, more than 20 must have been served by DirectInvoke.
    EXPECT_GT(direct, 20) << "the calls pages make take the direct road";
  }
}

}  // namespace

namespace {

// Answers every member, noting which one was called and with what text.
class RecordingControl : public UncountedDispatch<ITessavoCtrl> {
 public:
  std::wstring called;
  std::wstring given;

  STDMETHOD(get_argMode)(BSTR* out) override { return Text(L"get_argMode", nullptr, out); }
  STDMETHOD(put_argMode)(BSTR text) override { return Note(L"put_argMode", text); }
  STDMETHOD(get_argName)(BSTR* out) override { return Text(L"get_argName", nullptr, out); }
  STDMETHOD(put_argName)(BSTR text) override { return Note(L"put_argName", text); }
  STDMETHOD(get_argument)(BSTR* out) override { return Text(L"get_argument", nullptr, out); }
  STDMETHOD(put_argument)(BSTR text) override { return Note(L"put_argument", text); }
  STDMETHOD(FileExist)(BSTR text, LONG* out) override { return Number(L"FileExist", text, out); }
  STDMETHOD(GetVersion)(BSTR text, BSTR* out) override { return Text(L"GetVersion", text, out); }
  STDMETHOD(Init)(BSTR text, LONG* out) override { return Number(L"Init", text, out); }
  STDMETHOD(Launch)(LONG* out) override { return Number(L"Launch", nullptr, out); }

 private:
  HRESULT Note(const wchar_t* member, BSTR text) {
    called = member;
    // A null BSTR is recorded as an empty text.
    given = text == nullptr ? L"" : text;
    return S_OK;
  }
  // Answers every text output with "answer" and records the call like a put.
  HRESULT Text(const wchar_t* member, BSTR text, BSTR* out) {
    *out = SysAllocString(L"answer");
    return Note(member, text);
  }
  HRESULT Number(const wchar_t* member, BSTR text, LONG* out) {
    *out = 1;
    return Note(member, text);
  }
};

TEST_F(DirectRoad, StatementCallsWithoutAResultTakeTheDirectRoad) {
  const struct {
    DISPID member;
    WORD flags;
    bool written_value;
    const wchar_t* argument;  // null: no argument
    const wchar_t* called;
  } cases[] = {
      {DISPID_TESSAVO_ARGMODE, DISPATCH_PROPERTYPUT, true, L"windowed", L"put_argMode"},
      {DISPID_TESSAVO_ARGNAME, DISPATCH_PROPERTYPUT, true, L"-server", L"put_argName"},
      {DISPID_TESSAVO_ARGUMENT, DISPATCH_PROPERTYPUT, true, L"-server a.example", L"put_argument"},
      {DISPID_TESSAVO_ARGMODE, DISPATCH_PROPERTYGET, false, nullptr, L"get_argMode"},
      {DISPID_TESSAVO_FILEEXIST, DISPATCH_METHOD, false, L"client.exe", L"FileExist"},
      {DISPID_TESSAVO_GETVERSION, DISPATCH_METHOD | DISPATCH_PROPERTYGET, false, L"client.exe", L"GetVersion"},
      {DISPID_TESSAVO_INIT, DISPATCH_METHOD, false, L"Game", L"Init"},
      {DISPID_TESSAVO_LAUNCH, DISPATCH_METHOD, false, nullptr, L"Launch"},
  };
  for (const auto& c : cases) {
    RecordingControl target;
    VARIANT argument;
    VariantInit(&argument);
    DISPID written = DISPID_PROPERTYPUT;
    // Calls with no argument pass empty arrays. With one argument, it is named DISPID_PROPERTYPUT
    // only for property puts, the form an assignment takes through IDispatch.
    DISPPARAMS params = {nullptr, nullptr, 0, 0};
    if (c.argument != nullptr) {
      V_VT(&argument) = VT_BSTR;
      V_BSTR(&argument) = SysAllocString(c.argument);
      params = {&argument, c.written_value ? &written : nullptr, 1, c.written_value ? 1u : 0u};
    }
    HRESULT hr = E_FAIL;
    // No result, exception record or argument index is passed, as for a statement whose value is
    // dropped; the direct road must still take the call and succeed.
    EXPECT_TRUE(DirectInvoke(target, *info_.get(), c.member, c.flags, &params, nullptr, nullptr, nullptr, hr))
        << ::testing::PrintToString(std::wstring(c.called));
    EXPECT_EQ(hr, S_OK) << ::testing::PrintToString(std::wstring(c.called));
    EXPECT_EQ(target.called, c.called);
    EXPECT_EQ(target.given, c.argument == nullptr ? L"" : c.argument);
    // Frees the argument's BSTR; in the no-argument cases the variant is still empty and nothing
    // is freed.
    VariantClear(&argument);
  }
}

}  // namespace
