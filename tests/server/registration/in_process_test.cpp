// The registration exports called in this process, on the library and on a
// fixture copy of it whose control script fails after writing its keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry_dump.h"
#include "server_registry.h"
#include "test_files.h"

namespace {

using namespace registration_testing;
using registrar_testing::DumpTree;
using registrar_testing::KeyExists;
using testing_support::built_file;
using testing_support::TempDir;

const std::wstring kUserClasses = L"Software\\Classes\\";

using RegisterFn = HRESULT(WINAPI*)();
using InstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);

// One library loaded for the test alone, so that the flag DllInstall("user")
// sets dies with it.
class ServerLibrary {
 public:
  explicit ServerLibrary(const std::wstring& path) : path_(path), module_(LoadLibraryW(path.c_str())) {}
  ~ServerLibrary() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ServerLibrary(const ServerLibrary&) = delete;
  ServerLibrary& operator=(const ServerLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  const std::wstring& path() const { return path_; }
  HRESULT Register() const { return proc<RegisterFn>("DllRegisterServer")(); }
  HRESULT Unregister() const { return proc<RegisterFn>("DllUnregisterServer")(); }
  HRESULT CanUnloadNow() const { return proc<RegisterFn>("DllCanUnloadNow")(); }
  HRESULT Install(bool install, const wchar_t* command) const {
    return proc<InstallFn>("DllInstall")(install ? TRUE : FALSE, command);
  }

 private:
  template <class Fn>
  Fn proc(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  std::wstring path_;
  HMODULE module_;
};

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey)) << "registered before the test";
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey)) << "registered before the test";
    before_ = SnapshotAffectedTrees();
  }
  void ExpectRegistryAsBefore() { EXPECT_EQ(LineDifference(before_, SnapshotAffectedTrees()), L""); }
  // A private copy of the library, loaded afresh.
  std::wstring Copy(const wchar_t* name) { return dir_.add_copy(built_file(name), name).wstring(); }

  TempDir dir_;
  UserClsidKey userClsid_;
  std::wstring before_;
};

// Registration creates no object and holds no lock on the module.
TEST_F(InProcess, RegistrationRestoresTheCallersThreadLocaleAndLeavesTheModuleUnlocked) {
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  const LCID saved = GetThreadLocale();
  const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
  ASSERT_TRUE(SetThreadLocale(german));

  EXPECT_EQ(library.Register(), S_OK);
  EXPECT_EQ(GetThreadLocale(), german);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kClsidKey), ExpectedClassKey(library.path()));
  EXPECT_EQ(library.Unregister(), S_OK);
  EXPECT_EQ(GetThreadLocale(), german);
  EXPECT_EQ(library.CanUnloadNow(), S_OK);

  SetThreadLocale(saved);
  ExpectRegistryAsBefore();
}

TEST_F(InProcess, InstallWithoutCommandRegistersForTheMachine) {
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Install(true, nullptr), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kClsidKey), ExpectedClassKey(library.path()));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey));
  EXPECT_EQ(library.Install(false, nullptr), S_OK);
  ExpectRegistryAsBefore();
}

// Once DllInstall has seen "user", every later call of the process works on
// the current user's keys.
TEST_F(InProcess, PerUserChoiceHoldsForLaterRegistrationCalls) {
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Install(true, L"user"), S_OK);
  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey));

  ASSERT_EQ(library.Register(), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kUserClasses + kClsidKey), ExpectedClassKey(library.path()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
  ASSERT_EQ(library.Unregister(), S_OK);
  ExpectRegistryAsBefore();
}

// The link scheme travels with the library's own registration: its open
// command runs the handler beside the library, whatever the folder is
// called, and passes the link as one argument.
TEST_F(InProcess, RegistrationCarriesTheLinkSchemeAndUnregistrationRemovesIt) {
  ASSERT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLinkSchemeKey)) << "registered before the test";
  ServerLibrary library(dir_.add_copy(built_file(L"Tessavo1.dll"), L"it's here\\Tessavo1.dll").wstring());
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Register(), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kLinkSchemeKey), ExpectedLinkScheme(library.path()));
  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLinkSchemeKey));
  ExpectRegistryAsBefore();
}

TEST_F(InProcess, PerUserInstallCarriesTheLinkSchemeForTheUserOnly) {
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Install(true, L"user"), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, kUserClasses + kLinkSchemeKey), ExpectedLinkScheme(library.path()));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + std::wstring(kLinkSchemeKey)));
  ASSERT_EQ(library.Install(false, L"user"), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kUserClasses + kLinkSchemeKey));
  ExpectRegistryAsBefore();
}

// A copy of the library below a chain of folders longer than a path may be.
// The folders are removed here: the temporary folder's own clean-up does
// not reach that deep.
class DeepCopy {
 public:
  // `units`: the copy's whole path length, longer than a path may be unless given.
  DeepCopy(const std::wstring& base, const std::wstring& source, std::size_t units = MAX_PATH + 40) {
    const std::wstring name = L"\\Tessavo1.dll";
    const std::size_t folder_units = units - name.size();
    std::wstring folder = base;
    if (folder.size() + 1 >= folder_units) return;
    while (folder.size() < folder_units) {
      // Each level adds a separator and its name; the last one fills up.
      const std::size_t left = folder_units - folder.size();
      const std::size_t piece = left > 41 ? (left == 42 ? 39 : 40) : left - 1;
      folder += L"\\" + std::wstring(piece, L'd');
      if (!CreateDirectoryW(long_form(folder).c_str(), nullptr)) return;
      folders_.push_back(folder);
    }
    const std::wstring target = folder + name;
    if (CopyFileW(source.c_str(), long_form(target).c_str(), TRUE)) path_ = target;
  }
  ~DeepCopy() {
    if (!path_.empty()) DeleteFileW(long_form(path_).c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) RemoveDirectoryW(long_form(*it).c_str());
  }
  DeepCopy(const DeepCopy&) = delete;
  DeepCopy& operator=(const DeepCopy&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  static std::wstring long_form(const std::wstring& path) { return L"\\\\?\\" + path; }
  std::vector<std::wstring> folders_;
  std::wstring path_;
};

// The link handler's path is longer than the library's: a library deep
// enough for the handler's path to pass the platform's limit registers
// everything but the link scheme, whose handler could not run from there.
TEST_F(InProcess, LibraryTooDeepForTheLinkHandlerRegistersWithoutTheScheme) {
  const std::size_t units = MAX_PATH - 2;
  const DeepCopy copy(dir_.path().wstring(), built_file(L"Tessavo1.dll").wstring(), units);
  ASSERT_EQ(copy.path().size(), units);
  ServerLibrary library(copy.path());
  if (!library.loaded()) GTEST_SKIP() << "the platform loads no library from so long a path";
  EXPECT_EQ(library.Register(), S_OK);
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kClsidKey), ExpectedClassKey(copy.path()));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLinkSchemeKey));
  EXPECT_EQ(library.Unregister(), S_OK);
  ExpectRegistryAsBefore();
}

// A path the scripts could not carry whole is refused before any script runs.
TEST_F(InProcess, LibraryPathOfFullLengthIsRefused) {
  const DeepCopy copy(dir_.path().wstring(), built_file(L"Tessavo1.dll").wstring());
  ASSERT_GT(copy.path().size(), static_cast<std::size_t>(MAX_PATH));
  ServerLibrary library(copy.path());
  if (!library.loaded()) GTEST_SKIP() << "the platform loads no library from so long a path";
  EXPECT_EQ(library.Register(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(library.Install(true, nullptr), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(library.Unregister(), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  ExpectRegistryAsBefore();
}

// The fixture's control script writes every key, then fails on a root it
// does not know.
TEST_F(InProcess, FailedRegistrationStopsWithKeysWrittenSoFar) {
  ServerLibrary library(Copy(L"Tessavo1_damaged.dll"));
  ASSERT_TRUE(library.loaded());
  EXPECT_EQ(library.Register(), DISP_E_EXCEPTION);
  EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kClsidKey), ExpectedClassKey(library.path()));
  EXPECT_EQ(library.Unregister(), DISP_E_EXCEPTION);  // but its keys are gone
  ExpectRegistryAsBefore();
}

TEST_F(InProcess, FailedInstallRollsBackCompletely) {
  for (const wchar_t* command : {static_cast<const wchar_t*>(nullptr), L"user"}) {
    SCOPED_TRACE(command == nullptr ? "machine" : "user");
    ServerLibrary library(Copy(L"Tessavo1_damaged.dll"));
    ASSERT_TRUE(library.loaded());
    EXPECT_EQ(library.Install(true, command), DISP_E_EXCEPTION);
    ExpectRegistryAsBefore();
  }
}

}  // namespace
