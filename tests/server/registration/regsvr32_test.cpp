// Tessavo1.dll registered and unregistered by the system's own regsvr32,
// machine-wide and for the current user, checked key by key and against
// the registry as it was before.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "Tessavo1.h"
#include "registration_leftovers.h"
#include "registry_dump.h"
#include "server_registry.h"
#include "test_files.h"

namespace {

using namespace registration_testing;
using registrar_testing::DumpTree;
using registrar_testing::KeyExists;
using testing_support::built_file;
using testing_support::TempDir;


std::wstring library_path() { return built_file(L"Tessavo1.dll").wstring(); }

std::wstring text_value(HKEY root, const std::wstring& path) {
  wchar_t data[MAX_PATH * 2] = {};
  DWORD bytes = sizeof(data) - sizeof(wchar_t);
  if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &bytes) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return data;
}

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t line_count(const std::wstring& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), L'\n'));
}

// Every test starts and ends with the library unregistered in both modes;
// whatever a failing test left behind is removed here.
class Regsvr32 : public UnregisteredTest {
 protected:
  void TearDown() override {
    for (const std::wstring& path : registered_) {
      if (KeyExists(HKEY_CLASSES_ROOT, kClsidKey) || type_library_registered()) RunRegsvr32(L"/s /u", path);
      if (KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey)) RunRegsvr32(L"/s /u /n /i:user", path);
    }
  }
  DWORD Run(const std::wstring& arguments, const std::wstring& path) {
    registered_.push_back(path);
    return RunRegsvr32(arguments, path);
  }
  // Registration removed nothing, and what the scripts added outside the
  // runtime's type-library keys is exactly the control's three keys and the
  // link scheme in the tree that `classes` names ("HKCR\\" or
  // "HKCU\\Software\\Classes ").
  void ExpectOnlyScriptKeysAdded(const std::wstring& classes) {
    const std::wstring diff = LineDifference(before_, SnapshotAffectedTrees());
    std::size_t added = 0;
    std::wistringstream lines(diff);
    for (std::wstring line; std::getline(lines, line);) {
      if (ends_with(line, L" absent") || ends_with(line, L" exists")) continue;  // the dumps show those keys
      if (line.rfind(L"+ " + std::wstring(kTopLevelMark), 0) == 0) {
        const std::wstring name = line.substr(2 + wcslen(kTopLevelMark));
        EXPECT_TRUE(classes == L"HKCR\\" && (name == kProgId || name == kIndependentProgId || name == kLinkSchemeKey))
            << "new key " << std::string(name.begin(), name.end());
        continue;
      }
      EXPECT_EQ(line.rfind(L"+ ", 0), 0u) << "removed: " << std::string(line.begin(), line.end());
      if (line.rfind(L"+ HKCR\\TypeLib ", 0) == 0 || line.rfind(L"+ HKCR\\Interface ", 0) == 0) continue;
      EXPECT_NE(line.find(classes), std::wstring::npos) << std::string(line.begin(), line.end());
      ++added;
    }
    EXPECT_EQ(added, line_count(ExpectedClassKey(library_path())) + line_count(ExpectedProgIdKey()) +
                         line_count(ExpectedIndependentProgIdKey()) + line_count(ExpectedLinkScheme(library_path())));
  }

  TempDir dir_;  // outlives TearDown, which may need a copy placed here
  UserClsidKey userClsid_;
  std::vector<std::wstring> registered_;
};

TEST_F(Regsvr32, MachineWideWritesScriptKeysAndTypeLibAndRemovesThemAgain) {
  ASSERT_EQ(Run(L"/s", library_path()), 0u);

  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kClsidKey), ExpectedClassKey(library_path()));
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kProgId), ExpectedProgIdKey());
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kIndependentProgId), ExpectedIndependentProgIdKey());
  EXPECT_EQ(text_value(HKEY_CLASSES_ROOT, TypeLibPathKey()), library_path());
  EXPECT_EQ(locales_finding_type_library(), 5) << "every caller's locale finds the library";
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kProgId));
  ExpectOnlyScriptKeysAdded(L"HKCR\\");

  ASSERT_EQ(Run(L"/s /u", library_path()), 0u);
  EXPECT_FALSE(type_library_registered());
  ExpectRegistryAsBefore();
}

TEST_F(Regsvr32, PerUserWritesBelowTheUsersClassesKeyAndRemovesThemAgain) {
  ASSERT_EQ(Run(L"/s /n /i:user", library_path()), 0u);

  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kUserClasses + kClsidKey), ExpectedClassKey(library_path()));
  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kUserClasses + kProgId), ExpectedProgIdKey());
  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kUserClasses + kIndependentProgId), ExpectedIndependentProgIdKey());
  // Nothing of the scripts goes to the machine's classes.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + std::wstring(kClsidKey)));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + std::wstring(kProgId)));
  // The platform decides where a per-user type library goes (Wine 8: the
  // machine's key); it must be found for every caller's locale.
  EXPECT_EQ(locales_finding_type_library(), 5);
  ExpectOnlyScriptKeysAdded(L"HKCU\\Software\\Classes ");

  ASSERT_EQ(Run(L"/s /u /n /i:user", library_path()), 0u);
  EXPECT_FALSE(type_library_registered());
  ExpectRegistryAsBefore();
}

// DllInstall's command: "user" in any letter case means the current user;
// anything else, also "user" with more after it, means the machine.
TEST_F(Regsvr32, InstallCommandSelectsPerUserOnlyForTheWordUser) {
  struct Case {
    const wchar_t* command;
    bool perUser;
  };
  const Case cases[] = {{L"USER", true}, {L"User", true}, {L"user1", false}, {L"users", false}, {L"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "command \"" << std::string(c.command, c.command + wcslen(c.command))
                                    << "\"");
    const std::wstring install = L"/s /n /i:" + std::wstring(c.command);
    ASSERT_EQ(Run(install, library_path()), 0u);
    EXPECT_EQ(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey), c.perUser);
    EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, kClsidKey), !c.perUser);
    ASSERT_EQ(Run(L"/s /u /n /i:" + std::wstring(c.command), library_path()), 0u);
    ExpectRegistryAsBefore();
  }
}

TEST_F(Regsvr32, PathWithSingleQuoteReachesTheRegistryUnchanged) {
  const std::wstring copy = dir_.add_copy(built_file(L"Tessavo1.dll"), L"it's here\\Tessavo1.dll").wstring();

  ASSERT_EQ(Run(L"/s", copy), 0u);
  EXPECT_EQ(text_value(HKEY_CLASSES_ROOT, std::wstring(kClsidKey) + L"\\InprocServer32"), copy);
  EXPECT_EQ(text_value(HKEY_CLASSES_ROOT, TypeLibPathKey()), copy);

  ASSERT_EQ(Run(L"/s /u", copy), 0u);
  ExpectRegistryAsBefore();
}

}  // namespace
