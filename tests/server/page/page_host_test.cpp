// The README's page example (examples/page.html) as a browser runs it: the
// control registered machine-wide, embedded by class identifier, given a
// client site of the page's address, and driven by the page's script in
// the platform's JScript engine. The script's results, the client's start
// and the teardown down to the unloaded library are checked.
#include <windows.h>
#include <objsafe.h>

#include <gtest/gtest.h>

#include <string>

#include "Tessavo1.h"
#include "install_record.h"
#include "launch_record.h"
#include "machine_registration.h"
#include "page_host.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::MachineRegistration;
using testing_support::PageHost;
using testing_support::Started;
using testing_support::TempDir;

const wchar_t kPageAddress[] = L"https://play.quendalor.example/launch/index.html";
const wchar_t kRecordVersion[] = L"2.5";

// The parts of a page a browser acts on: the <object> element's id and
// class, and the script.
struct Page {
  std::wstring object_id;
  std::wstring class_text;
  std::wstring script;
};

std::wstring between(const std::wstring& text, const std::wstring& open, const std::wstring& close,
                     std::size_t from = 0) {
  const std::size_t start = text.find(open, from);
  if (start == std::wstring::npos) return L"";
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::wstring::npos) return L"";
  return text.substr(start + open.size(), end - start - open.size());
}

Page read_page(const fs::path& file) {
  const std::string bytes = testing_support::read_file(file);
  const std::wstring text(bytes.begin(), bytes.end());  // the example is plain ASCII
  const std::wstring object = between(text, L"<object ", L">");
  return {between(object, L"id=\"", L"\""), between(object, L"classid=\"clsid:", L"\""),
          between(text, L"<script type=\"text/javascript\">", L"</script>")};
}

std::wstring shown(const VARIANT& v) {
  if (V_VT(&v) == VT_BSTR) return std::wstring(L"BSTR '") + (V_BSTR(&v) ? V_BSTR(&v) : L"") + L"'";
  if (V_VT(&v) == VT_I4) return L"I4 " + std::to_wstring(V_I4(&v));
  return L"type " + std::to_wstring(V_VT(&v));
}

std::wstring global(const PageHost& host, const wchar_t* name) {
  VARIANT value;
  const HRESULT hr = host.Global(name, &value);
  const std::wstring text = FAILED(hr) ? L"failed " + std::to_wstring(hr) : shown(value);
  VariantClear(&value);
  return text;
}

std::wstring container_address(IUnknown* control) {
  IObjectWithSite* with_site = nullptr;
  IOleClientSite* site = nullptr;
  IMoniker* moniker = nullptr;
  LPOLESTR name = nullptr;
  std::wstring address = L"<none>";
  if (SUCCEEDED(control->QueryInterface(IID_IObjectWithSite, reinterpret_cast<void**>(&with_site))) &&
      SUCCEEDED(with_site->GetSite(IID_IOleClientSite, reinterpret_cast<void**>(&site))) &&
      SUCCEEDED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) &&
      SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name)))
    address = name;
  CoTaskMemFree(name);
  if (moniker != nullptr) moniker->Release();
  if (site != nullptr) site->Release();
  if (with_site != nullptr) with_site->Release();
  return address;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
};

// The record "Game" of an installed client, with the library registered
// machine-wide, as a player's machine has them before a page runs.
class GameInstalled : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    dir_.add_copy(built_file(L"QuendalorClient.exe"), L"QuendalorClient.exe");
    ASSERT_TRUE(registration_.ok());
  }

  // One of the built pages, whose <object> element names our control.
  static Page our_page(const wchar_t* file) {
    const Page page = read_page(built_file(file));
    EXPECT_EQ(page.object_id, L"launcher");
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString((L"{" + page.class_text + L"}").c_str(), &clsid), S_OK) << page.class_text;
    EXPECT_TRUE(IsEqualCLSID(clsid, CLSID_TessavoCtrl));
    return page;
  }

  // The client reported its start with exactly `parameters`, in the
  // record's working folder.
  void ExpectClientStarted(const wchar_t* parameters) {
    Started started;
    ASSERT_TRUE(testing_support::wait_for_client(dir_.path(), started)) << "the client never reported its start";
    EXPECT_EQ(started.parameters, parameters);
    EXPECT_TRUE(fs::equivalent(started.directory, dir_.path())) << started.directory;
  }

 private:
  TempDir dir_;
  InstallRecord rec_{L"Game",
                     {{L"start", (dir_.path() / L"QuendalorClient.exe").wstring()},
                      {L"work_path", dir_.str()},
                      {L"version", kRecordVersion}}};
  MachineRegistration registration_;
};

TEST_F(GameInstalled, ReadmeExampleRunsInABrowserLikeHostAndTheLibraryUnloadsAfterIt) {
  const Page page = our_page(L"page.html");
  ASSERT_NE(page.script.find(L"launcher.Launch()"), std::wstring::npos) << page.script;

  {
    PageHost host(kPageAddress);
    ASSERT_EQ(host.Embed(CLSID_TessavoCtrl), S_OK);
    const auto& report = host.report();
    EXPECT_EQ(report.safety_supported, DWORD{INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA});
    EXPECT_EQ(report.safety_set, S_OK);
    EXPECT_EQ(report.safety_enabled, DWORD{INTERFACESAFE_FOR_UNTRUSTED_CALLER});
    ASSERT_FALSE(report.persistence.empty());
    for (const auto& probe : report.persistence) EXPECT_EQ(probe.answer, E_NOINTERFACE) << probe.name;
    EXPECT_EQ(report.site_set, S_OK);
    EXPECT_EQ(container_address(host.control()), kPageAddress);

    ASSERT_EQ(host.Run(page.object_id, page.script), S_OK) << host.error();
    EXPECT_EQ(global(host, L"installed"), std::wstring(L"BSTR '") + kRecordVersion + L"'");
    EXPECT_EQ(global(host, L"client"), L"BSTR '2.5.0.13'");
    EXPECT_EQ(global(host, L"started"), L"I4 1");

    host.Close();
    EXPECT_EQ(host.control(), nullptr);
    EXPECT_EQ(host.site_references(), 0u) << "the control kept the page's site";
  }
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(L"Tessavo1.dll"), nullptr) << "the library stayed loaded";
  ExpectClientStarted(L"-server eu1 -windowed");
}

// The page for every browser (examples/play.html) where the browser hosts
// the control: the control starts the record's client, and the link the
// page would offer elsewhere names the same record and argument.
TEST_F(GameInstalled, PlayPageUsesTheControlWhereTheBrowserHostsIt) {
  const Page page = our_page(L"play.html");
  {
    PageHost host(kPageAddress);
    ASSERT_EQ(host.Embed(CLSID_TessavoCtrl), S_OK);
    ASSERT_EQ(host.Run(page.object_id, page.script), S_OK) << host.error();
    EXPECT_EQ(global(host, L"started"), L"I4 1");
    EXPECT_EQ(global(host, L"link"), L"BSTR 'tessavo://launch/Game?argument=-server%20eu1'");
    host.Close();
  }
  ExpectClientStarted(L"-server eu1");
}

TEST_F(PageTest, AClassThatIsNotRegisteredIsNotEmbedded) {
  PageHost host(kPageAddress);
  EXPECT_EQ(host.Embed(CLSID_NULL), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(host.control(), nullptr);
  EXPECT_EQ(host.Run(L"launcher", L"var x = 1;"), E_UNEXPECTED);
}

// The library's dispatch view also describes the members every dual
// interface inherits; a page finds their ids but may not call them.
TEST_F(PageTest, ScriptCannotCallTheMembersInheritedFromIUnknownAndIDispatch) {
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok());
  for (const wchar_t* member :
       {L"QueryInterface", L"AddRef", L"Release", L"GetTypeInfoCount", L"GetTypeInfo", L"GetIDsOfNames", L"Invoke"}) {
    PageHost host(kPageAddress);
    ASSERT_EQ(host.Embed(CLSID_TessavoCtrl), S_OK);
    const std::wstring script = std::wstring(L"try { launcher.") + member +
                                L"(); var called = 1; } catch (e) { var refused = 1; }\n"
                                L"var after = launcher.GetVersion('');";
    ASSERT_EQ(host.Run(L"launcher", script), S_OK) << host.error();
    EXPECT_EQ(global(host, L"refused"), L"I4 1") << member;
    EXPECT_EQ(global(host, L"after"), L"BSTR 'No Version'") << member;
    host.Close();
    EXPECT_EQ(host.site_references(), 0u) << member;
  }
  CoFreeUnusedLibrariesEx(0, 0);
  EXPECT_EQ(GetModuleHandleW(L"Tessavo1.dll"), nullptr);
}

}  // namespace
