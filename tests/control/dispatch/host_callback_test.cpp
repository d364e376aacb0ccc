// Hosts and pages that call back while the control calls them: a site that
// unsites the control, re-enters it or drops the last reference on it from
// inside a call; a script object whose conversion to text moves the
// control; a sink that releases it while being connected. Nothing here is
// freed by its owner: a call that reaches an object after its last release
// is counted instead, and the library's lock count tells whether the
// control is still alive.
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

#include "callback_site.h"
#include "install_record.h"
#include "server_host.h"
#include "site_lock_cases.h"
#include "type_library_registration.h"

namespace {

using host::Ref;
using host::ServerTest;
using host::Text;
using dispatch_test::CallbackSite;
using testing_support::InstallRecord;

const wchar_t kAllowedPage[] = L"https://play.quendalor.example/launch";
const wchar_t kOtherPage[] = L"https://evil.example/";

// A script object whose default value is a record name; `during` runs while
// the platform asks for it, as page script in a toString would.
class ConvertingObject : public IDispatch {
 public:
  explicit ConvertingObject(std::wstring value) : value_(std::move(value)) {}
  virtual ~ConvertingObject() = default;
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch)) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != DISPID_VALUE || result == nullptr) return DISP_E_MEMBERNOTFOUND;
    ++conversions;
    if (during) during();
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocString(value_.c_str());
    return S_OK;
  }
  LONG refs = 0;
  int conversions = 0;
  std::function<void()> during;

 private:
  std::wstring value_;
};

class HostCallbacks : public ServerTest {
 protected:
  // The type library is registered for the platform's Invoke, which
  // converts the arguments.
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_EQ(registration_.Register(), S_OK);
    rec_.set_string(L"start", L"C:\\Games\\client.exe");
    rec_.set_string(L"work_path", L"C:\\Games");
    rec_.set_string(L"version", L"2.5");
    testing_support::write_site_list(rec_, true);
  }

  // Init of the locked record through the vtable: the result, or -1 for a
  // failed call.
  LONG init(ITessavoCtrl* control) {
    Text name(rec_.name().c_str());
    LONG selected = -7;
    return control->Init(name.get(), &selected) == S_OK ? selected : -1;
  }

  // The same through IDispatch::Invoke with the record name as an object
  // the platform converts to text.
  LONG invoke_init(ITessavoCtrl* control, IDispatch* name) {
    Ref<IDispatch> dispatch;
    EXPECT_EQ(control->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK);
    VARIANT argument;
    V_VT(&argument) = VT_DISPATCH;
    V_DISPATCH(&argument) = name;
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = dispatch->Invoke(6, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                        nullptr);
    const LONG selected = hr == S_OK && V_VT(&result) == VT_I4 ? V_I4(&result) : -1;
    VariantClear(&result);
    return selected;
  }

  void TearDown() override {
    ServerTest::TearDown();
    registration_.Unregister();
  }

  bool control_alive() const { return CanUnloadNow() == S_FALSE; }

  dispatch_test::TypeLibraryRegistration registration_;
  InstallRecord rec_;
};

TEST_F(HostCallbacks, ASiteThatUnsitesTheControlDuringInitIsNotCalledAfterItsRelease) {
  Ref<ITessavoCtrl> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));
  Ref<IObjectWithSite> with_site;
  ASSERT_EQ(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
  CallbackSite site(nullptr);
  site.during = [&] { with_site->SetSite(nullptr); };
  ASSERT_EQ(with_site->SetSite(site.unknown()), S_OK);

  // Taken from its page in the middle of the call, the control names no page.
  EXPECT_EQ(init(control.get()), 0);
  EXPECT_EQ(site.count.calls_after_release, 0);
  EXPECT_EQ(site.face.count.calls_after_release, 0);
  EXPECT_EQ(site.count.refs, 0);
  EXPECT_EQ(site.face.count.refs, 0);
}

TEST_F(HostCallbacks, ASiteThatDropsTheLastReferenceDuringInitLeavesTheControlAliveUntilItReturns) {
  for (const bool through_invoke : {false, true}) {
    Ref<ITessavoCtrl> control;
    ASSERT_NO_FATAL_FAILURE(NewControl(control));
    // Owned by the control once sited; deleted by the test after the control.
    CallbackSite* site = new CallbackSite(kAllowedPage);
    {
      Ref<IObjectWithSite> with_site;
      ASSERT_EQ(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
      ASSERT_EQ(with_site->SetSite(site->unknown()), S_OK);
    }
    // The page's only reference now travels with the site's callback.
    ITessavoCtrl* page_reference = control.detach();
    bool alive_inside = false;
    site->during = [&] {
      if (page_reference == nullptr) return;
      std::exchange(page_reference, nullptr)->Release();
      alive_inside = control_alive();
    };
    ITessavoCtrl* calling = page_reference;
    ConvertingObject name(rec_.name());
    const LONG selected = through_invoke ? invoke_init(calling, &name) : init(calling);
    EXPECT_TRUE(alive_inside) << (through_invoke ? "Invoke" : "vtable");
    EXPECT_EQ(selected, 1) << (through_invoke ? "Invoke" : "vtable");
    EXPECT_FALSE(control_alive()) << "the control outlived the call";
    EXPECT_EQ(site->count.calls_after_release, 0);
    EXPECT_EQ(site->face.count.calls_after_release, 0);
    EXPECT_EQ(site->count.refs, 0);
    EXPECT_EQ(name.refs, 0);
    delete site;
  }
}

TEST_F(HostCallbacks, ASiteThatReentersTheControlDuringInitGetsAnswersAndLeavesNoReference) {
  Ref<ITessavoCtrl> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));
  Ref<IObjectWithSite> with_site;
  ASSERT_EQ(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
  CallbackSite site(kAllowedPage);
  int depth = 0;
  LONG inner = -7;
  site.during = [&] {
    if (++depth > 1) return;
    inner = init(control.get());
    Text argument(L"from inside");
    control->put_argument(argument.get());
    with_site->SetSite(site.unknown());
  };
  ASSERT_EQ(with_site->SetSite(site.unknown()), S_OK);
  EXPECT_EQ(init(control.get()), 1);
  EXPECT_EQ(inner, 1);
  Text argument;
  ASSERT_EQ(control->get_argument(argument.put()), S_OK);
  EXPECT_EQ(argument.str(), L"from inside");
  ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.count.refs, 0);
  EXPECT_EQ(site.face.count.refs, 0);
  EXPECT_EQ(site.count.calls_after_release, 0);
}

TEST_F(HostCallbacks, ConvertingTheArgumentCannotChangeWhichPageAsked) {
  struct Case {
    const char* what;
    const wchar_t* page;        // where the control sits when the call begins
    const wchar_t* moved_to;    // where the conversion moves it; null: away
    LONG expected;
  };
  const Case cases[] = {
      {"unsited by the conversion", kOtherPage, nullptr, 0},
      {"moved to a listed page by the conversion", kOtherPage, kAllowedPage, 0},
      {"moved away from a listed page", kAllowedPage, kOtherPage, 1},
  };
  for (const Case& c : cases) {
    Ref<ITessavoCtrl> control;
    ASSERT_NO_FATAL_FAILURE(NewControl(control));
    Ref<IObjectWithSite> with_site;
    ASSERT_EQ(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
    CallbackSite first(c.page);
    CallbackSite second(c.moved_to);
    ASSERT_EQ(with_site->SetSite(first.unknown()), S_OK);
    ConvertingObject name(rec_.name());
    name.during = [&] { with_site->SetSite(c.moved_to == nullptr ? nullptr : second.unknown()); };
    EXPECT_EQ(invoke_init(control.get(), &name), c.expected) << c.what;
    EXPECT_EQ(name.conversions, 1) << c.what;
    ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
    EXPECT_EQ(first.count.refs, 0) << c.what;
    EXPECT_EQ(second.count.refs, 0) << c.what;
    EXPECT_EQ(name.refs, 0) << c.what;
  }
}

// A sink whose QueryInterface drops the last reference on the control.
class ReleasingSink : public host::Sink {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (during) during();
    return Sink::QueryInterface(iid, out);
  }
  std::function<void()> during;
};

TEST_F(HostCallbacks, ASinkThatDropsTheLastReferenceWhileConnectingLeavesTheControlAlive) {
  Ref<ITessavoCtrl> control;
  ASSERT_NO_FATAL_FAILURE(NewControl(control));
  Ref<IConnectionPointContainer> container;
  ASSERT_EQ(control->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK);
  Ref<IConnectionPoint> point;
  ASSERT_EQ(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put()), S_OK);
  container.reset();
  control.reset();
  IConnectionPoint* page_reference = point.detach();
  ReleasingSink sink;
  bool alive_inside = false;
  sink.during = [&] {
    if (page_reference == nullptr) return;
    page_reference->Release();
    alive_inside = control_alive();
  };
  IConnectionPoint* calling = page_reference;
  DWORD cookie = 0;
  EXPECT_EQ(calling->Advise(static_cast<IDispatch*>(&sink), &cookie), S_OK);
  page_reference = nullptr;
  EXPECT_TRUE(alive_inside);
  EXPECT_FALSE(control_alive());
  EXPECT_EQ(sink.refs, 0) << "the control died holding the sink";
}

}  // namespace
