// Object safety options and the site, as a browser uses them.
#include "server_host.h"

#include <objsafe.h>

namespace {

using host::Ref;
using host::ControlTest;
using host::Site;

// The two options the object reports as supported; every check through Enabled expects exactly
// these two bits and no others.
constexpr DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
constexpr DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Holds the control's safety and site faces beside the control itself. TearDown drops them before
// the base TearDown, because ServerTest::TearDown expects CanUnloadNow to answer S_OK and a face
// still held would keep the library locked.
class Faces : public ControlTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ControlTest::SetUp());
    ASSERT_EQ(control_->QueryInterface(IID_IObjectSafety, safety_.put_void()), S_OK);
    ASSERT_EQ(control_->QueryInterface(IID_IObjectWithSite, with_site_.put_void()), S_OK);
  }
  void TearDown() override {
    with_site_.reset();
    safety_.reset();
    ControlTest::TearDown();
  }
  DWORD Enabled(REFIID iid = IID_IDispatch) {
    // `enabled` starts at 0xFF so that a call which never writes it cannot pass for a result of 0;
    // `supported` is checked on every call.
    DWORD supported = 0, enabled = 0xFF;
    EXPECT_EQ(safety_->GetInterfaceSafetyOptions(iid, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, kCaller | kData);
    return enabled;
  }
  Ref<IObjectSafety> safety_;
  Ref<IObjectWithSite> with_site_;
};

TEST_F(Faces, FreshObjectSupportsBothOptionsWithNoneEnabled) { EXPECT_EQ(Enabled(), 0u); }

TEST_F(Faces, SetOptionsChangesOnlyTheMaskedBitsForEveryInterface) {
  struct Step {
    DWORD mask, options;
    HRESULT result;
    DWORD enabled_after;
  };
  // Only bits inside the mask change. For example, the fourth step has mask kData and options
  // kCaller|kData: the caller bit keeps its earlier value and the data bit turns on, giving
  // kCaller|kData. A mask with an unknown bit (4, or kCaller|8) gives E_FAIL and changes nothing.
  // A zero mask gives S_OK and changes nothing.
  const Step steps[] = {
      {kCaller, kCaller, S_OK, kCaller},
      {kCaller | kData, 0, S_OK, 0},
      {kCaller, kCaller, S_OK, kCaller},
      {kData, kCaller | kData, S_OK, kCaller | kData},
      {kData, 0, S_OK, kCaller},
      {4, 4, E_FAIL, kCaller},
      {kCaller | 8, 0, E_FAIL, kCaller},
      {0, kData, S_OK, kCaller},
  };
  int index = 0;
  // Each step sets the options through IID_IDispatch and reads them back through three interfaces,
  // so the steps show one shared setting.
  for (const Step& s : steps) {
    EXPECT_EQ(safety_->SetInterfaceSafetyOptions(IID_IDispatch, s.mask, s.options), s.result) << "step " << index;
    EXPECT_EQ(Enabled(IID_IDispatch), s.enabled_after) << "step " << index;
    EXPECT_EQ(Enabled(IID_IObjectSafety), s.enabled_after) << "step " << index;
    EXPECT_EQ(Enabled(IID_ITessavoCtrl), s.enabled_after) << "step " << index;
    ++index;
  }
}

TEST_F(Faces, InterfacesTheObjectLacksAreRefused) {
  DWORD supported = 9, enabled = 9;
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IPersist, &supported, &enabled), E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety_->SetInterfaceSafetyOptions(IID_IPersist, kCaller, kCaller), E_NOINTERFACE);
  EXPECT_EQ(Enabled(), 0u);

  // Resetting both outputs to 9 shows that a call with one null out-pointer leaves the other
  // untouched.
  supported = enabled = 9;
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(safety_->GetInterfaceSafetyOptions(IID_IDispatch, &supported, nullptr), E_POINTER);
  EXPECT_EQ(supported, 9u);
  EXPECT_EQ(enabled, 9u);
}

TEST_F(Faces, SiteIsHeldOnceAndReleasedWhenCleared) {
  Site site;
  // A non-null starting value proves that GetSite clears the output when it fails.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(with_site_->GetSite(IID_IUnknown, &out), E_FAIL);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(with_site_->GetSite(IID_IUnknown, nullptr), E_POINTER);

  EXPECT_EQ(with_site_->SetSite(&site), S_OK);
  EXPECT_EQ(site.refs, 1);
  EXPECT_EQ(with_site_->SetSite(&site), S_OK);
  EXPECT_EQ(site.refs, 1) << "the same site is not counted twice";

  ASSERT_EQ(with_site_->GetSite(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(&site));
  // GetSite hands out its own reference, and the test drops it at once so the count returns to the
  // one the object keeps.
  EXPECT_EQ(site.refs, 2);
  site.Release();
  out = reinterpret_cast<void*>(1);
  // Site answers only IUnknown, so this result is the site's own refusal passed through.
  EXPECT_EQ(with_site_->GetSite(IID_IDispatch, &out), E_NOINTERFACE) << "the site's own answer";
  EXPECT_EQ(out, nullptr);

  EXPECT_EQ(with_site_->SetSite(nullptr), S_OK);
  EXPECT_EQ(site.refs, 0);
  EXPECT_EQ(with_site_->GetSite(IID_IUnknown, &out), E_FAIL);
}

TEST_F(Faces, ReplacedSiteIsReleasedAndTheLastOneGoesWithTheObject) {
  Site first, second;
  ASSERT_EQ(with_site_->SetSite(&first), S_OK);
  ASSERT_EQ(with_site_->SetSite(&second), S_OK);
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 1);
  // Releasing every face destroys the control, which must release the site it still holds.
  with_site_.reset();
  safety_.reset();
  control_.reset();
  EXPECT_EQ(second.refs, 0);
}

}  // namespace
