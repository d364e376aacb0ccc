// Unregistration while the other registry view still serves the class:
// keys directly below a classes root that both views share stay whole;
// per-view keys and keys outside the classes go as usual.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/result_codes.h"
#include "registrar/registry_views.h"
#include "registrar/replacement_map.h"
#include "registrar/script_parser.h"
#include "registry_dump.h"

namespace {

using registrar_testing::KeyExists;

// Paths below HKEY_CURRENT_USER that the script writes and TearDown deletes.
const std::wstring kUserClasses = L"Software\\Classes\\";
const std::wstring kProgId = L"TessavoSharedKeysTest.Ctrl.1";
const std::wstring kClassKey = L"CLSID\\{0E4C9A52-3F7B-4D21-8A0C-5B6E7F809A1B}";
const std::wstring kOutside = L"Software\\TessavoSharedKeysTest";

// The class's keys below the current user's classes, as a script describes
// them, and a key outside the classes.
const wchar_t kScript[] =
    L"HKCU\r\n{\r\n\tNoRemove Software\r\n\t{\r\n\t\tNoRemove Classes\r\n\t\t{\r\n"
    L"\t\t\tTessavoSharedKeysTest.Ctrl.1 = s 'Ctrl'\r\n\t\t\t{\r\n\t\t\t\tCLSID = s 'x'\r\n\t\t\t}\r\n"
    L"\t\t\tNoRemove CLSID\r\n\t\t\t{\r\n"
    L"\t\t\t\tForceRemove {0E4C9A52-3F7B-4D21-8A0C-5B6E7F809A1B} = s 'Ctrl'\r\n\t\t\t\t{\r\n"
    L"\t\t\t\t\tInprocServer32 = s 'C:\\Ctrl.dll'\r\n\t\t\t\t}\r\n\t\t\t}\r\n"
    L"\t\t}\r\n\t\tTessavoSharedKeysTest = s 'outside'\r\n\t}\r\n}\r\n";

// Only the keepShared field of RegistrationScope varies; no replacements are made, so the script
// is applied as written.
HRESULT apply(bool registering, bool keepShared) {
  const CReplacementMap none;
  CRegScriptParser parser(none, RegistrationScope{false, keepShared});
  return parser.ApplyScriptText(kScript, registering);
}

class SharedKeys : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::wstring& key : {kUserClasses + kProgId, kUserClasses + kClassKey, kOutside}) {
      RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
      RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    }
  }
};

TEST_F(SharedKeys, StayWholeWhileTheOtherViewServesTheClass) {
  struct Case {
    bool keepShared;
    bool progIdStays;
  };
  // With keepShared the ProgID key directly below Classes and its CLSID child must survive
  // unregistration, without it they go; the class key below CLSID and the key outside Classes go
  // in both cases.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.keepShared ? "other view serves the class" : "last build goes");
    // Registration always runs with keepShared false, so each case starts from the full set of
    // keys.
    ASSERT_EQ(apply(true, false), S_OK);
    ASSERT_EQ(apply(false, c.keepShared), S_OK);
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kUserClasses + kProgId), c.progIdStays);
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kUserClasses + kProgId + L"\\CLSID"), c.progIdStays);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClassKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kOutside));
    // Called by hand so the second case starts clean; the fixture calls it again after the test.
    TearDown();
  }
}

TEST(RegistryViews, OnlyTheRedirectedClassesKeysAreKeptPerView) {
  // CLSID and Interface in any case, Wow6432Node and Media Type count as per view; any other name,
  // a ProgID or a file extension included, counts as shared.
  for (const wchar_t* name : {L"CLSID", L"clsid", L"Interface", L"Wow6432Node", L"Media Type"}) {
    EXPECT_FALSE(IsSharedClassesKey(name)) << std::string(name, name + wcslen(name));
  }
  for (const wchar_t* name : {L"TypeLib", L"AppID", L"Tessavo1.TessavoCtrl.1", L".txt"}) {
    EXPECT_TRUE(IsSharedClassesKey(name)) << std::string(name, name + wcslen(name));
  }
}

}  // namespace
