// Type-library registration below the library: the module's path and its
// ".tlb" fallback, the help folder, and the choice of the per-user calls.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <string>

#include "Tessavo1.h"
#include "server/type_library.h"
#include "registration_leftovers.h"
#include "server_library.h"
#include "server_registry.h"
#include "test_files.h"

namespace {

using registration_testing::type_library_registered;
using testing_support::built_file;
using testing_support::TempDir;

// The two scopes differ only in their first field. kMachine selects the machine-wide type-library
// calls and kPerUser the per-user ones, as ChooseTypeLibCalls checks below.
constexpr RegistrationScope kMachine{false, false};
constexpr RegistrationScope kPerUser{true, false};

std::wstring registered_path() {
  Bstr path;
  if (FAILED(QueryPathOfRegTypeLib(LIBID_Tessavo1Lib, 1, 0, 0, path.put()))) return L"<none>";
  return path.get();
}

TEST(TypeLibExtensionPosition, FindsTheDotOfTheFileNameOnly) {
  struct Case {
    const wchar_t* path;
    std::size_t position;
  };
  // The position is that of the last dot after the last backslash, or the length when there is
  // none. "C:\dir\y.x.dll" gives 10. "C:\a.b\file" gives 11, its length. "C:/a.b/file" gives 4,
  // because '/' does not end a folder name here.
  const Case cases[] = {
      {L"C:\\dir\\y.dll", 8},
      {L"C:\\dir\\y.x.dll", 10},
      {L"C:\\dir\\file", 11},             // no extension: the end
      {L"C:\\a.b\\file", 11},             // the folder's dot is no extension
      {L"C:\\a.b\\file.", 11},
      {L"C:/a.b/file", 4},                // only a backslash ends a folder name
      {L"", 0},
  };
  for (const Case& c : cases) {
    // Streams the path's length so a failure shows it next to the expected position.
    EXPECT_EQ(TypeLibExtensionPosition(c.path), c.position) << std::wstring(c.path).size();
  }
}

TEST(HelpDirectoryOf, KeepsTheFolderWithItsSeparator) {
  struct Case {
    const wchar_t* helpFile;
    const wchar_t* directory;
  };
  // Unlike TypeLibExtensionPosition, this accepts '/' as a separator and keeps a bare drive "C:".
  // A name without any separator gives an empty folder.
  const Case cases[] = {
      {L"C:\\docs\\help.chm", L"C:\\docs\\"},
      {L"help.chm", L""},
      {L"C:help.chm", L"C:"},
      {L"docs/help.chm", L"docs/"},
      {L"", L""},
  };
  for (const Case& c : cases) {
    const Bstr helpFile(c.helpFile);
    // kHelpDirUnits is the buffer size that HelpDirectoryOf fills and terminates.
    wchar_t directory[kHelpDirUnits];
    HelpDirectoryOf(helpFile.get(), directory);
    EXPECT_STREQ(directory, c.directory);
  }
}

TEST(HelpDirectoryOf, CutsAnOverlongNameToTheBuffer) {
  // A separator beyond the buffer's reach does not count.
  const std::wstring name = L"C:\\" + std::wstring(300, L'a') + L"\\help.chm";
  const Bstr helpFile(name.c_str());
  wchar_t directory[kHelpDirUnits];
  HelpDirectoryOf(helpFile.get(), directory);
  EXPECT_STREQ(directory, L"C:\\");
}

TEST(ChooseTypeLibCalls, PerUserCallsOnlyWhenAskedFor) {
  HMODULE oleaut = GetModuleHandleW(L"OLEAUT32.DLL");
  ASSERT_NE(oleaut, nullptr);
  const FARPROC forUser = GetProcAddress(oleaut, "RegisterTypeLibForUser");
  const FARPROC unForUser = GetProcAddress(oleaut, "UnRegisterTypeLibForUser");
  ASSERT_NE(forUser, nullptr);
  ASSERT_NE(unForUser, nullptr);
  {
    // Machine scope must pick the functions this program links to, and per-user scope the OLEAUT32
    // exports looked up by name above.
    EXPECT_EQ(reinterpret_cast<void*>(ChooseRegisterTypeLib(kMachine)), reinterpret_cast<void*>(&RegisterTypeLib));
    EXPECT_EQ(reinterpret_cast<void*>(ChooseUnregisterTypeLib(kMachine)),
              reinterpret_cast<void*>(&UnRegisterTypeLib));
  }
  {
    EXPECT_EQ(reinterpret_cast<void*>(ChooseRegisterTypeLib(kPerUser)), reinterpret_cast<void*>(forUser));
    EXPECT_EQ(reinterpret_cast<void*>(ChooseUnregisterTypeLib(kPerUser)), reinterpret_cast<void*>(unForUser));
    // Ensures the per-user export is a different function, so the checks above really tell the two
    // scopes apart.
    EXPECT_NE(reinterpret_cast<void*>(forUser), reinterpret_cast<void*>(&RegisterTypeLib));
  }
}

TEST(LoadModuleTypeLib, MissingOutputIsRefusedAndNothingWritten) {
  // Both outputs start at the sentinel 1, so the test can see that neither is written when the
  // other out pointer is null.
  BSTR path = reinterpret_cast<BSTR>(1);
  ITypeLib* typeLib = reinterpret_cast<ITypeLib*>(1);
  EXPECT_EQ(LoadModuleTypeLib(GetModuleHandleW(nullptr), nullptr, nullptr, &typeLib), E_POINTER);
  EXPECT_EQ(LoadModuleTypeLib(GetModuleHandleW(nullptr), nullptr, &path, nullptr), E_POINTER);
  EXPECT_EQ(path, reinterpret_cast<BSTR>(1));
  EXPECT_EQ(typeLib, reinterpret_cast<ITypeLib*>(1));
}

TEST(LoadModuleTypeLib, IndexThatDoesNotFitBesideThePathFails) {
  // An index of kHelpDirUnits characters cannot fit beside the module path. The call fails with
  // E_FAIL and nulls both outputs.
  const std::wstring index(kHelpDirUnits, L'9');
  Bstr path;
  ITypeLib* typeLib = nullptr;
  EXPECT_EQ(LoadModuleTypeLib(GetModuleHandleW(nullptr), index.c_str(), path.put(), &typeLib), E_FAIL);
  EXPECT_EQ(path.get(), nullptr);
  EXPECT_EQ(typeLib, nullptr);
}

TEST(LoadModuleTypeLib, UnknownModuleFailsWithTheSystemsError) {
  Bstr path;
  ITypeLib* typeLib = nullptr;
  // The handle names no loaded module. Any failure code is accepted, but both outputs must still
  // be null.
  const HRESULT hr = LoadModuleTypeLib(reinterpret_cast<HINSTANCE>(0x10), nullptr, path.put(), &typeLib);
  EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
  EXPECT_EQ(path.get(), nullptr);
  EXPECT_EQ(typeLib, nullptr);
}

TEST(LoadModuleTypeLib, LibraryCarryingATypeLibLoadsItFromItsOwnFile) {
  const std::wstring library = built_file(L"Tessavo1.dll").wstring();
  const testing_support::ServerLibrary module(library);
  ASSERT_TRUE(module.loaded());
  Bstr path;
  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadModuleTypeLib(module.module(), nullptr, path.put(), &typeLib), S_OK);
  // A library that carries its own type library is loaded from its own file, so the reported path
  // is the library's.
  EXPECT_STREQ(path.get(), library.c_str());
  TLIBATTR* attributes = nullptr;
  ASSERT_EQ(typeLib->GetLibAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, LIBID_Tessavo1Lib));
  typeLib->ReleaseTLibAttr(attributes);
  typeLib->Release();
}

// y.dll holds no type library; y.tlb beside it does.
class TlbBesideModule : public ::testing::Test {
 protected:
  // Leftovers are removed before the ASSERT checks for a clean registry. The copy is named y.dll
  // so the ".tlb" fallback looks for y.tlb in the same temporary folder.
  void SetUp() override {
    testing_support::remove_registration_leftovers();
    ASSERT_FALSE(type_library_registered()) << "registered before the test";
    module_path_ = dir_.add_copy(built_file(L"fixture_noversion.dll"), L"y.dll").wstring();
    tlb_path_ = dir_.path().wstring() + L"\\y.tlb";
  }
  void TearDown() override {
    // Unregisters only what a failed test left behind, with the SYSKIND of this process's bitness.
    if (type_library_registered()) UnRegisterTypeLib(LIBID_Tessavo1Lib, 1, 0, 0, kTargetKind);
  }
  void AddTlb() { dir_.add_copy(built_file(L"Tessavo1.tlb"), L"y.tlb"); }

  static constexpr SYSKIND kTargetKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
  TempDir dir_;
  std::wstring module_path_;
  std::wstring tlb_path_;
};

TEST_F(TlbBesideModule, LoadsAndRegistersTheTlbFile) {
  AddTlb();
  const testing_support::ServerLibrary module(module_path_);
  ASSERT_TRUE(module.loaded());
  Bstr path;
  ITypeLib* typeLib = nullptr;
  ASSERT_EQ(LoadModuleTypeLib(module.module(), nullptr, path.put(), &typeLib), S_OK);
  EXPECT_STREQ(path.get(), tlb_path_.c_str());
  typeLib->Release();

  ASSERT_EQ(RegisterModuleTypeLib(module.module(), nullptr, kMachine), S_OK);
  // The registration records the .tlb file's path, not the module's.
  EXPECT_EQ(registered_path(), tlb_path_);
  ASSERT_EQ(UnregisterModuleTypeLib(module.module(), nullptr, kMachine), S_OK);
  EXPECT_FALSE(type_library_registered());
}

TEST_F(TlbBesideModule, IndexSuffixIsDroppedForTheFallback) {
  AddTlb();
  const testing_support::ServerLibrary module(module_path_);
  ASSERT_TRUE(module.loaded());
  Bstr path;
  ITypeLib* typeLib = nullptr;
  // The "\2" index suffix is dropped, so the fallback still resolves to y.tlb.
  ASSERT_EQ(LoadModuleTypeLib(module.module(), L"\\2", path.put(), &typeLib), S_OK);
  EXPECT_STREQ(path.get(), tlb_path_.c_str());
  typeLib->Release();
}

TEST_F(TlbBesideModule, PerUserRegistrationRoundTrips) {
  AddTlb();
  const testing_support::ServerLibrary module(module_path_);
  ASSERT_TRUE(module.loaded());
  ASSERT_EQ(RegisterModuleTypeLib(module.module(), nullptr, kPerUser), S_OK);
  EXPECT_TRUE(type_library_registered());
  ASSERT_EQ(UnregisterModuleTypeLib(module.module(), nullptr, kPerUser), S_OK);
  EXPECT_FALSE(type_library_registered());
}

TEST_F(TlbBesideModule, WithoutAnyTypeLibTheFallbacksFailureIsReturned) {
  const testing_support::ServerLibrary module(module_path_);
  ASSERT_TRUE(module.loaded());
  Bstr path;
  ITypeLib* typeLib = nullptr;
  // LoadTypeLib's own error for the missing y.tlb is the reference. Loading, registering and
  // unregistering through the module must all return exactly this HRESULT.
  const HRESULT direct = LoadTypeLib(tlb_path_.c_str(), &typeLib);
  ASSERT_TRUE(FAILED(direct));
  // Reset so that the null check below judges only LoadModuleTypeLib.
  typeLib = nullptr;
  EXPECT_EQ(LoadModuleTypeLib(module.module(), nullptr, path.put(), &typeLib), direct);
  EXPECT_EQ(path.get(), nullptr);
  EXPECT_EQ(typeLib, nullptr);
  EXPECT_EQ(RegisterModuleTypeLib(module.module(), nullptr, kMachine), direct);
  EXPECT_EQ(UnregisterModuleTypeLib(module.module(), nullptr, kMachine), direct);
}

}  // namespace
