// The site lock through the control's own site: each place a container may
// keep the page's address, in the order the control asks for them, and the
// sites that give none. The page host tests cover the container moniker
// under a real script engine; these sites are the test's own.
#include <windows.h>
#include <docobj.h>
#include <exdisp.h>
#include <shlguid.h>
#include <oleidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <string>
#include <vector>

#include "install_record.h"
#include "server_host.h"
#include "site_lock_cases.h"

namespace {

using host::ControlTest;
using host::Ref;
using host::Text;
using testing_support::InstallRecord;
using testing_support::site_cases;

constexpr DISPID kUrlId = 1;

// A document that answers its "URL" property; the test owns it.
class Document : public IOleContainer, public IDispatch {
 public:
  explicit Document(std::wstring url) : url_(std::move(url)) {}
  virtual ~Document() = default;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualGUID(iid, IID_IOleContainer) || IsEqualGUID(iid, IID_IParseDisplayName)) {
      *out = static_cast<IOleContainer*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }

  STDMETHOD(ParseDisplayName)(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHOD(EnumObjects)(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(LockContainer)(BOOL) override { return S_OK; }

  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (count != 1 || lstrcmpiW(names[0], L"URL") != 0) return DISP_E_UNKNOWNNAME;
    ids[0] = kUrlId;
    return S_OK;
  }
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != kUrlId || (flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
    V_VT(result) = VT_BSTR;
    V_BSTR(result) = SysAllocStringLen(url_.data(), static_cast<UINT>(url_.size()));
    return S_OK;
  }

  LONG refs = 0;

 private:
  std::wstring url_;
};

// A container's site: a client site with a container moniker, a container
// document, or both; and, like the site a script engine gives an object it
// created, services for the document and for the browser around it.
class TestSite : public IOleClientSite, public IServiceProvider {
 public:
  struct Offer {
    bool client_site = false;
    const wchar_t* moniker = nullptr;       // address of the container moniker
    Document* container = nullptr;
    Document* document_service = nullptr;   // SID_SContainerDispatch
    Document* browser_service = nullptr;    // the top-level browser
  };
  explicit TestSite(const Offer& offer) : offer_(offer) {}
  virtual ~TestSite() = default;
  IUnknown* unknown() { return static_cast<IServiceProvider*>(this); }

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      *out = static_cast<IServiceProvider*>(this);
    } else if (IsEqualGUID(iid, IID_IOleClientSite) && offer_.client_site) {
      *out = static_cast<IOleClientSite*>(this);
    } else if (IsEqualGUID(iid, IID_IServiceProvider)) {
      *out = static_cast<IServiceProvider*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }

  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  STDMETHOD(GetMoniker)(DWORD, DWORD which, IMoniker** out) override {
    *out = nullptr;
    if (which != OLEWHICHMK_CONTAINER || offer_.moniker == nullptr) return E_FAIL;
    return CreateURLMonikerEx(nullptr, offer_.moniker, out, URL_MK_UNIFORM);
  }
  STDMETHOD(GetContainer)(IOleContainer** out) override {
    *out = nullptr;
    if (offer_.container == nullptr) return E_NOINTERFACE;
    return offer_.container->QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(out));
  }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override {
    *out = nullptr;
    Document* document = nullptr;
    if (IsEqualGUID(service, SID_SContainerDispatch)) document = offer_.document_service;
    if (IsEqualGUID(service, SID_SWebBrowserApp) || IsEqualGUID(service, IID_IWebBrowserApp)) {
      document = offer_.browser_service;
    }
    if (document == nullptr) return E_NOINTERFACE;
    return document->QueryInterface(iid, out);
  }

  LONG refs = 0;

 private:
  Offer offer_;
};

class SiteLockSites : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    rec_.set_string(L"start", L"C:\\Games\\client.exe");
    rec_.set_string(L"work_path", L"C:\\Games");
    rec_.set_string(L"version", L"2.5");
  }
  void write_list(bool multi_string) { testing_support::write_site_list(rec_, multi_string); }

  // Init from a fresh state under `site`: the result and the version read after.
  std::wstring init_under(IUnknown* site) {
    Ref<ITessavoCtrl> fresh;
    NewControl(fresh);
    Ref<IObjectWithSite> with_site;
    fresh->QueryInterface(IID_IObjectWithSite, with_site.put_void());
    with_site->SetSite(site);
    Text name(rec_.name().c_str());
    LONG selected = -7;
    Text version;
    const HRESULT hr = fresh->Init(name.get(), &selected);
    fresh->GetVersion(nullptr, version.put());
    with_site->SetSite(nullptr);
    return (hr == S_OK ? std::to_wstring(selected) : L"failed") + L" " + version.str();
  }

  InstallRecord rec_;
};

TEST_F(SiteLockSites, TheContainersUrlDecidesWhenTheSiteHasNoMoniker) {
  for (bool multi_string : {true, false}) {
    write_list(multi_string);
    for (const auto& c : site_cases()) {
      Document document(c.address);
      TestSite site({true, nullptr, &document, nullptr, nullptr});
      EXPECT_EQ(init_under(site.unknown()), c.allowed ? L"1 2.5" : L"0 No Version")
          << ::testing::PrintToString(std::wstring(c.address)) << (multi_string ? " (list)" : " (text)");
      EXPECT_EQ(site.refs, 0);
      EXPECT_EQ(document.refs, 0);
    }
  }
}

TEST_F(SiteLockSites, AScriptCreatedObjectAsksItsSiteForTheDocument) {
  for (bool multi_string : {true, false}) {
    write_list(multi_string);
    for (const auto& c : site_cases()) {
      Document document(c.address);
      TestSite site({false, nullptr, nullptr, &document, nullptr});
      EXPECT_EQ(init_under(site.unknown()), c.allowed ? L"1 2.5" : L"0 No Version")
          << ::testing::PrintToString(std::wstring(c.address)) << (multi_string ? " (list)" : " (text)");
      EXPECT_EQ(site.refs, 0);
      EXPECT_EQ(document.refs, 0);
    }
  }
}

TEST_F(SiteLockSites, TheFirstSourceThatNamesAnAddressDecides) {
  write_list(true);
  Document allowed(L"https://play.quendalor.example/launch");
  Document refused(L"https://evil.example/");
  const struct {
    const char* what;
    TestSite::Offer offer;
    const wchar_t* expected;
  } cases[] = {
      {"moniker before container", {true, L"https://play.quendalor.example/", &refused, &refused, nullptr}, L"1 2.5"},
      {"moniker before container, refused", {true, L"https://evil.example/", &allowed, &allowed, nullptr},
       L"0 No Version"},
      {"container before services", {true, nullptr, &refused, &allowed, nullptr}, L"0 No Version"},
      {"services when the client site names nothing", {true, nullptr, nullptr, &allowed, nullptr}, L"1 2.5"},
      {"a framed page is not the browser's page", {false, nullptr, nullptr, &refused, &allowed}, L"0 No Version"},
      {"the browser alone names no page", {false, nullptr, nullptr, nullptr, &allowed}, L"0 No Version"},
      {"a site that names nothing", {true, nullptr, nullptr, nullptr, nullptr}, L"0 No Version"},
      {"a site with no face but IUnknown", {false, nullptr, nullptr, nullptr, nullptr}, L"0 No Version"},
  };
  for (const auto& c : cases) {
    TestSite site(c.offer);
    EXPECT_EQ(init_under(site.unknown()), c.expected) << c.what;
    EXPECT_EQ(site.refs, 0) << c.what;
  }
  EXPECT_EQ(allowed.refs, 0);
  EXPECT_EQ(refused.refs, 0);
}

TEST_F(SiteLockSites, AControlTakenFromItsPageIsNeverUnsitedAgain) {
  write_list(true);
  Document elsewhere(L"https://evil.example/");
  TestSite site({true, nullptr, &elsewhere, nullptr, nullptr});
  Ref<ITessavoCtrl> fresh;
  NewControl(fresh);
  Ref<IObjectWithSite> with_site;
  ASSERT_EQ(fresh->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK);
  Text name(rec_.name().c_str());
  LONG selected = -7;
  ASSERT_EQ(fresh->Init(name.get(), &selected), S_OK);
  EXPECT_EQ(selected, 1) << "a control that never had a site";
  ASSERT_EQ(with_site->SetSite(site.unknown()), S_OK);
  ASSERT_EQ(fresh->Init(name.get(), &selected), S_OK);
  EXPECT_EQ(selected, 0);
  ASSERT_EQ(with_site->SetSite(nullptr), S_OK);
  ASSERT_EQ(fresh->Init(name.get(), &selected), S_OK);
  EXPECT_EQ(selected, 0) << "unsited after a page had it";
  EXPECT_EQ(site.refs, 0);
  EXPECT_EQ(elsewhere.refs, 0);
}

TEST_F(SiteLockSites, AContainerAddressIsTakenWholeNotCutAtANul) {
  write_list(true);
  const wchar_t cut[] = L"https://play.quendalor.example\0.evil.example/";
  const struct {
    std::wstring url;
    const wchar_t* expected;
  } cases[] = {
      {std::wstring(cut, sizeof(cut) / sizeof(wchar_t) - 1), L"0 No Version"},
      {L"https://play.quendalor.example/", L"1 2.5"},
  };
  for (const auto& c : cases) {
    for (const bool as_service : {false, true}) {
      Document document(c.url);
      TestSite site(as_service ? TestSite::Offer{false, nullptr, nullptr, &document, nullptr}
                               : TestSite::Offer{true, nullptr, &document, nullptr, nullptr});
      EXPECT_EQ(init_under(site.unknown()), c.expected) << ::testing::PrintToString(c.url);
      EXPECT_EQ(document.refs, 0);
    }
  }
}

TEST_F(SiteLockSites, AControlWithoutASiteIsAllowed) {
  write_list(false);
  EXPECT_EQ(init_under(nullptr), L"1 2.5");
}

TEST_F(SiteLockSites, ARecordWithoutAListAcceptsEverySite) {
  TestSite nameless({true, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(init_under(nameless.unknown()), L"1 2.5");
  Document elsewhere(L"https://evil.example/");
  TestSite other({true, nullptr, &elsewhere, nullptr, nullptr});
  EXPECT_EQ(init_under(other.unknown()), L"1 2.5");
}

}  // namespace
