// The site lock through the control's own site: each place a container may
// keep the page's address, in the order the control asks for them, and the
// sites that give none. The page host tests cover the container moniker
// under a real script engine; these sites are the test's own.
#include <windows.h>

#include <string>
#include <vector>

#include "install_record.h"
#include "page_site.h"
#include "server_host.h"
#include "site_lock_cases.h"

namespace {

using host::ControlTest;
using host::Ref;
using host::Text;
using testing_support::InstallRecord;
using testing_support::PageDocument;
using testing_support::PageSite;
using testing_support::site_cases;

// The record gives a start path, a work path and version 2.5, so an allowed Init reads "1 2.5".
// Each test writes the list of allowed sites itself through write_list, as a multi-string value or
// as text.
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
    // A new control for every call, because a control that was once under a refused page keeps
    // refusing, as AControlTakenFromItsPageIsNeverUnsitedAgain shows.
    Ref<ITessavoCtrl> fresh;
    NewControl(fresh);
    Ref<IObjectWithSite> with_site;
    fresh->QueryInterface(IID_IObjectWithSite, with_site.put_void());
    with_site->SetSite(site);
    Text name(rec_.name().c_str());
    // The -7 shows whether Init wrote a selection at all.
    LONG selected = -7;
    Text version;
    const HRESULT hr = fresh->Init(name.get(), &selected);
    fresh->GetVersion(nullptr, version.put());
    // Clearing the site lets callers require that the site and its documents end with no
    // references.
    with_site->SetSite(nullptr);
    // "1 2.5" means Init selected 1 and the version came from the record. "0 No Version" means
    // Init succeeded but refused the site. "failed" means Init returned something other than S_OK.
    return (hr == S_OK ? std::to_wstring(selected) : L"failed") + L" " + version.str();
  }

  InstallRecord rec_;
};

TEST_F(SiteLockSites, TheContainersUrlDecidesWhenTheSiteHasNoMoniker) {
  for (bool multi_string : {true, false}) {
    write_list(multi_string);
    for (const auto& c : site_cases()) {
      PageDocument document(c.address);
      // The site offers its page only through its container, with no moniker.
      PageSite site({true, nullptr, &document, nullptr, nullptr});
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
      PageDocument document(c.address);
      // The first field is false and the document is in the fourth field only, so the control must
      // find the page through the site's services.
      PageSite site({false, nullptr, nullptr, &document, nullptr});
      EXPECT_EQ(init_under(site.unknown()), c.allowed ? L"1 2.5" : L"0 No Version")
          << ::testing::PrintToString(std::wstring(c.address)) << (multi_string ? " (list)" : " (text)");
      EXPECT_EQ(site.refs, 0);
      EXPECT_EQ(document.refs, 0);
    }
  }
}

// Each case puts an allowed address in one source and a refused one in another, so the result
// shows which source was read first. The moniker wins over the container in both directions, and a
// refused container wins over allowed services.
TEST_F(SiteLockSites, TheFirstSourceThatNamesAnAddressDecides) {
  write_list(true);
  PageDocument allowed(L"https://play.quendalor.example/launch");
  PageDocument refused(L"https://evil.example/");
  const struct {
    const char* what;
    PageSite::Offer offer;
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
    PageSite site(c.offer);
    EXPECT_EQ(init_under(site.unknown()), c.expected) << c.what;
    EXPECT_EQ(site.refs, 0) << c.what;
  }
  // Both documents are shared across every case, so their counts are checked once at the end.
  EXPECT_EQ(allowed.refs, 0);
  EXPECT_EQ(refused.refs, 0);
}

// Unsited, Init selects 1. Under a refused page it selects 0, and it stays 0 after the site is
// cleared.
TEST_F(SiteLockSites, AControlTakenFromItsPageIsNeverUnsitedAgain) {
  write_list(true);
  PageDocument elsewhere(L"https://evil.example/");
  PageSite site({true, nullptr, &elsewhere, nullptr, nullptr});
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
  // The array size less one drops only the final terminator, so the string keeps both halves. Read
  // only up to the embedded NUL, the address would match the allowed host.
  const wchar_t cut[] = L"https://play.quendalor.example\0.evil.example/";
  const struct {
    std::wstring url;
    const wchar_t* expected;
  } cases[] = {
      {std::wstring(cut, sizeof(cut) / sizeof(wchar_t) - 1), L"0 No Version"},
      {L"https://play.quendalor.example/", L"1 2.5"},
  };
  for (const auto& c : cases) {
    // Each address is offered both through the container and as a service.
    for (const bool as_service : {false, true}) {
      PageDocument document(c.url);
      PageSite site(as_service ? PageSite::Offer{false, nullptr, nullptr, &document, nullptr}
                               : PageSite::Offer{true, nullptr, &document, nullptr, nullptr});
      EXPECT_EQ(init_under(site.unknown()), c.expected) << ::testing::PrintToString(c.url);
      EXPECT_EQ(document.refs, 0);
    }
  }
}

TEST_F(SiteLockSites, AControlWithoutASiteIsAllowed) {
  write_list(false);
  EXPECT_EQ(init_under(nullptr), L"1 2.5");
}

// No list is written here, so a site naming nothing and a site naming another page are both
// allowed.
TEST_F(SiteLockSites, ARecordWithoutAListAcceptsEverySite) {
  PageSite nameless({true, nullptr, nullptr, nullptr, nullptr});
  EXPECT_EQ(init_under(nameless.unknown()), L"1 2.5");
  PageDocument elsewhere(L"https://evil.example/");
  PageSite other({true, nullptr, &elsewhere, nullptr, nullptr});
  EXPECT_EQ(init_under(other.unknown()), L"1 2.5");
}

}  // namespace
