// The site lock as a page meets it: the control registered machine-wide,
// embedded by a browser-like host whose client site names the page's
// address, and Init called from the page's JScript.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "Tessavo1.h"
#include "install_record.h"
#include "machine_registration.h"
#include "page_host.h"
#include "site_lock_cases.h"

namespace {

using testing_support::InstallRecord;
using testing_support::MachineRegistration;
using testing_support::PageHost;
using testing_support::site_cases;

// What the page's Init gave, or a description of what went wrong.
std::wstring page_init(const std::wstring& address, const std::wstring& record) {
  PageHost host(address);
  const HRESULT embedded = host.Embed(CLSID_TessavoCtrl);
  if (FAILED(embedded)) return L"not embedded: " + std::to_wstring(embedded);
  if (FAILED(host.Run(L"launcher", L"var selected = launcher.Init('" + record + L"');\n"
                                   L"var version = launcher.GetVersion('');"))) {
    return L"script failed: " + host.error();
  }
  VARIANT selected, version;
  host.Global(L"selected", &selected);
  host.Global(L"version", &version);
  std::wstring result = V_VT(&selected) == VT_I4 ? std::to_wstring(V_I4(&selected)) : L"?";
  result += V_VT(&version) == VT_BSTR && V_BSTR(&version) != nullptr ? L" " + std::wstring(V_BSTR(&version)) : L" ?";
  VariantClear(&selected);
  VariantClear(&version);
  host.Close();
  return result;
}

class SiteLockPage : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    rec_.set_string(L"start", L"C:\\Games\\client.exe");
    rec_.set_string(L"work_path", L"C:\\Games");
    rec_.set_string(L"version", L"2.5");
    testing_support::write_site_list(rec_, GetParam());
  }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
  }
  InstallRecord rec_;
};

TEST_P(SiteLockPage, OnlyPagesOnListedSitesSelectTheRecord) {
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok());
  for (const auto& c : site_cases()) {
    // A refused page is left with the values of a fresh control.
    EXPECT_EQ(page_init(c.address, rec_.name()), c.allowed ? L"1 2.5" : L"0 No Version")
        << ::testing::PrintToString(std::wstring(c.address));
  }
}

TEST_P(SiteLockPage, ARecordBelowALockedOneIsLockedToo) {
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok());
  InstallRecord sub(rec_.name() + L"\\Beta", {{L"start", L"C:\\Games\\beta.exe"},
                                                {L"work_path", L"C:\\Games"},
                                                {L"version", L"3.0"}});
  const std::wstring name = rec_.name() + L"\\\\Beta";  // as the page's script literal writes it
  EXPECT_EQ(page_init(L"https://evil.example/", name), L"0 No Version");
  EXPECT_EQ(page_init(L"https://play.quendalor.example/launch", name), L"1 3.0");
}

INSTANTIATE_TEST_SUITE_P(ValueTypes, SiteLockPage, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MultiString" : "Text"; });

}  // namespace
