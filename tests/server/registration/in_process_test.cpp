// The registration exports called in this process, on the library and on a
// fixture copy of it whose control script fails after writing its keys.
#include <windows.h>

#include <oleauto.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "guid_text.h"
#include "import_patch.h"
#include "registration_leftovers.h"
#include "registry_dump.h"
#include "server_library.h"
#include "server_registry.h"
#include "test_files.h"

// Not declared by the headers at hand.
WINOLEAUTAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpDirectory);
WINOLEAUTAPI UnRegisterTypeLibForUser(REFGUID library, WORD major, WORD minor, LCID locale, SYSKIND target);

namespace {

using namespace registration_testing;
using registrar_testing::DumpTree;
using registrar_testing::KeyExists;
using testing_support::built_file;
using testing_support::ExportOf;
using testing_support::ImportPatch;
using testing_support::TempDir;


// One library loaded for the test alone, so that the flag DllInstall("user")
// sets dies with it.
using testing_support::ServerLibrary;

class InProcess : public UnregisteredTest {
 protected:
  // A private copy of the library, loaded afresh.
  std::wstring Copy(const wchar_t* name) { return dir_.add_copy(built_file(name), name).wstring(); }

  TempDir dir_;
  UserClsidKey userClsid_;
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

// The class key another build would have written in the other registry
// view, naming `server`; removed again when this goes.
class OtherViewClassKey {
 public:
  explicit OtherViewClassKey(const std::wstring& server) {
    if (KeyExists(HKEY_CLASSES_ROOT, kClsidKey, view_)) return;
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kClsidKey) + L"\\InprocServer32";
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE | view_, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    made_ = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                           static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~OtherViewClassKey() {
    const std::wstring path = std::wstring(kClsidKey) + L"\\InprocServer32";
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, path.c_str(), view_, 0);
    RegDeleteKeyExW(HKEY_CLASSES_ROOT, kClsidKey, view_, 0);
  }
  OtherViewClassKey(const OtherViewClassKey&) = delete;
  OtherViewClassKey& operator=(const OtherViewClassKey&) = delete;
  bool made() const { return made_; }

 private:
  static bool KeyExists(HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  const REGSAM view_ = sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  bool made_ = false;
};

bool HasOtherView() {
  BOOL wow64 = FALSE;
  return sizeof(void*) == 8 || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// The other build, registered in the other view from a folder deeper than
// a path may be, still needs the keys both views share.
TEST_F(InProcess, OtherBuildAtALongPathKeepsTheSharedKeys) {
  if (!HasOtherView()) GTEST_SKIP() << "no other registry view";
  const DeepCopy other(dir_.path().wstring(), built_file(L"Tessavo1.dll").wstring());
  ASSERT_GE(other.path().size(), static_cast<std::size_t>(MAX_PATH));
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Register(), S_OK);
  {
    const OtherViewClassKey otherBuild(other.path());
    ASSERT_TRUE(otherBuild.made());
    EXPECT_EQ(library.Unregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    for (const wchar_t* shared : {kProgId, kIndependentProgId, kTypeLibKey}) {
      EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, shared)) << "the other build lost a key it uses";
    }
  }
  // The other build gone, a registration cycle removes everything.
  ASSERT_EQ(library.Register(), S_OK);
  ASSERT_EQ(library.Unregister(), S_OK);
  ExpectRegistryAsBefore();
}

// Links keep working while the other build stays: removing this one points
// the scheme's command at the handler beside the other build's library.
TEST_F(InProcess, UnregistrationWhileTheOtherBuildStaysPointsTheSchemeAtItsHandler) {
  if (!HasOtherView()) GTEST_SKIP() << "no other registry view";
  const std::wstring otherPath = dir_.add_copy(built_file(L"Tessavo1.dll"), L"other build\\Tessavo1.dll").wstring();
  ServerLibrary library(Copy(L"Tessavo1.dll"));
  ASSERT_TRUE(library.loaded());
  ASSERT_EQ(library.Register(), S_OK);
  ASSERT_EQ(DumpTree(HKEY_CLASSES_ROOT, kLinkSchemeKey), ExpectedLinkScheme(library.path()));
  {
    const OtherViewClassKey otherBuild(otherPath);
    ASSERT_TRUE(otherBuild.made());
    EXPECT_EQ(library.Unregister(), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClsidKey));
    EXPECT_EQ(DumpTree(HKEY_CLASSES_ROOT, kLinkSchemeKey), ExpectedLinkScheme(otherPath));
  }
  // The other build gone, a registration cycle removes everything.
  ASSERT_EQ(library.Register(), S_OK);
  ASSERT_EQ(library.Unregister(), S_OK);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kLinkSchemeKey));
  ExpectRegistryAsBefore();
}

// The fixture's control script ends in a root it does not know: the call
// reads every script before it writes, and so writes nothing.
TEST_F(InProcess, DamagedScriptIsRefusedBeforeAnythingIsWritten) {
  ServerLibrary library(Copy(L"Tessavo1_damaged.dll"));
  ASSERT_TRUE(library.loaded());
  EXPECT_EQ(library.Register(), DISP_E_EXCEPTION);
  ExpectRegistryAsBefore();
  EXPECT_EQ(library.Unregister(), DISP_E_EXCEPTION);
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

// ---- All or nothing -------------------------------------------------------

// The stand-ins below refuse one call: the one that finds the count of
// calls still to let through at 0. Every other call reaches the platform.
int callsBeforeRefusal = -1;
int refusals = 0;

bool RefuseThisCall() {
  if (callsBeforeRefusal < 0 || callsBeforeRefusal-- > 0) return false;
  ++refusals;
  return true;
}

template <class Fn>
Fn Real(const wchar_t* library, const char* name) {
  return reinterpret_cast<Fn>(const_cast<void*>(ExportOf(library, name)));
}

LONG WINAPI RefusingRegCreateKeyExW(HKEY key, LPCWSTR name, DWORD reserved, LPWSTR kind, DWORD options,
                                    REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result,
                                    LPDWORD disposition) {
  static const auto real = Real<decltype(&RegCreateKeyExW)>(L"advapi32.dll", "RegCreateKeyExW");
  if (RefuseThisCall()) return ERROR_OUTOFMEMORY;
  return real(key, name, reserved, kind, options, access, security, result, disposition);
}

LONG WINAPI RefusingRegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                                   DWORD bytes) {
  static const auto real = Real<decltype(&RegSetValueExW)>(L"advapi32.dll", "RegSetValueExW");
  return RefuseThisCall() ? ERROR_OUTOFMEMORY : real(key, name, reserved, type, data, bytes);
}

LONG WINAPI RefusingRegDeleteKeyExW(HKEY key, LPCWSTR name, REGSAM view, DWORD reserved) {
  static const auto real = Real<decltype(&RegDeleteKeyExW)>(L"advapi32.dll", "RegDeleteKeyExW");
  return RefuseThisCall() ? ERROR_OUTOFMEMORY : real(key, name, view, reserved);
}

HRESULT WINAPI RefusingLoadTypeLib(LPCOLESTR path, ITypeLib** library) {
  static const auto real = Real<decltype(&LoadTypeLib)>(L"oleaut32.dll", "LoadTypeLib");
  if (!RefuseThisCall()) return real(path, library);
  *library = nullptr;
  return E_OUTOFMEMORY;
}

HRESULT WINAPI RefusingRegisterTypeLib(ITypeLib* library, LPOLESTR path, LPOLESTR help) {
  static const auto real = Real<decltype(&RegisterTypeLib)>(L"oleaut32.dll", "RegisterTypeLib");
  return RefuseThisCall() ? E_OUTOFMEMORY : real(library, path, help);
}

HRESULT WINAPI RefusingRegisterTypeLibForUser(ITypeLib* library, LPOLESTR path, LPOLESTR help) {
  static const auto real = Real<decltype(&RegisterTypeLibForUser)>(L"oleaut32.dll", "RegisterTypeLibForUser");
  return RefuseThisCall() ? E_OUTOFMEMORY : real(library, path, help);
}

HRESULT WINAPI RefusingUnRegisterTypeLib(REFGUID library, WORD major, WORD minor, LCID locale, SYSKIND target) {
  static const auto real = Real<decltype(&UnRegisterTypeLib)>(L"oleaut32.dll", "UnRegisterTypeLib");
  return RefuseThisCall() ? E_OUTOFMEMORY : real(library, major, minor, locale, target);
}

HRESULT WINAPI RefusingUnRegisterTypeLibForUser(REFGUID library, WORD major, WORD minor, LCID locale,
                                                SYSKIND target) {
  static const auto real =
      Real<decltype(&UnRegisterTypeLibForUser)>(L"oleaut32.dll", "UnRegisterTypeLibForUser");
  return RefuseThisCall() ? E_OUTOFMEMORY : real(library, major, minor, locale, target);
}

LPVOID WINAPI RefusingCoTaskMemAlloc(SIZE_T bytes) {
  static const auto real = Real<decltype(&CoTaskMemAlloc)>(L"ole32.dll", "CoTaskMemAlloc");
  return RefuseThisCall() ? nullptr : real(bytes);
}

BSTR WINAPI RefusingSysAllocString(const OLECHAR* text) {
  static const auto real = Real<decltype(&SysAllocString)>(L"oleaut32.dll", "SysAllocString");
  return RefuseThisCall() ? nullptr : real(text);
}

void* __cdecl RefusingMalloc(size_t bytes) {
  static const auto real = Real<void*(__cdecl*)(size_t)>(L"msvcrt.dll", "malloc");
  return RefuseThisCall() ? nullptr : real(bytes);
}

struct Refusal {
  const char* label;
  const wchar_t* library;
  const char* name;
  const void* standIn;
  // What a refused call ends in; S_OK for any failure (a refused load of the
  // type library ends in the failure of its fallback).
  HRESULT failure = E_OUTOFMEMORY;
};

// What the calls below may change, in both registry views: the control's
// keys, the type library's and the link scheme, machine-wide and per user.
std::wstring OurKeys() {
  std::wstring text;
  for (const REGSAM view : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
    for (const wchar_t* classesPath : {L"", L"Software\\Classes"}) {
      const HKEY base = classesPath[0] == L'\0' ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
      HKEY classes = nullptr;
      if (RegOpenKeyExW(base, classesPath, 0, KEY_READ | view, &classes) != ERROR_SUCCESS) continue;
      for (const std::wstring& path :
           {std::wstring(kClsidKey), std::wstring(kProgId), std::wstring(kIndependentProgId),
            std::wstring(kTypeLibKey), std::wstring(kLinkSchemeKey),
            std::wstring(L"Interface\\") + TESSAVO_IID_ITESSAVOCTRL_TEXT,
            std::wstring(L"Interface\\") + TESSAVO_DIID_ITESSAVOCTRLEVENTS_TEXT}) {
        text += L"== " + std::wstring(classesPath) + L" " + path + L" " + std::to_wstring(view) + L"\n" +
                DumpTree(classes, path);
      }
      text += L"== CLSID, TypeLib, Interface present: " + std::to_wstring(KeyExists(classes, L"CLSID")) +
              std::to_wstring(KeyExists(classes, L"TypeLib")) + std::to_wstring(KeyExists(classes, L"Interface")) +
              L"\n";
      RegCloseKey(classes);
    }
  }
  return text;
}

enum class Direction { Register, Unregister };

struct RefusalScenario {
  Direction direction;
  bool perUser;
  Refusal refusal;
  // The other build registered in the other view: unregistration then
  // points the link scheme at its handler instead of removing it.
  bool otherBuild = false;
};

// One call of the library in the scenario's direction and scope.
HRESULT Call(const ServerLibrary& library, Direction direction, bool perUser) {
  if (perUser) return library.Install(direction == Direction::Register, L"user");
  return direction == Direction::Register ? library.Register() : library.Unregister();
}

// Each step a registration or unregistration takes that can fail, refused
// in turn at its first, second, ... call until the call no longer meets
// the refusal: a call that fails leaves the registry as it found it.
TEST_F(InProcess, RefusedStepsLeaveTheRegistryAsItWas) {
  constexpr HRESULT kNoRegistryMemory = HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY);
  const Refusal kCreateKey{"RegCreateKeyExW", L"advapi32.dll", "RegCreateKeyExW",
                           reinterpret_cast<const void*>(&RefusingRegCreateKeyExW), kNoRegistryMemory};
  const Refusal kSetValue{"RegSetValueExW", L"advapi32.dll", "RegSetValueExW",
                          reinterpret_cast<const void*>(&RefusingRegSetValueExW), kNoRegistryMemory};
  const Refusal kDeleteKey{"RegDeleteKeyExW", L"advapi32.dll", "RegDeleteKeyExW",
                           reinterpret_cast<const void*>(&RefusingRegDeleteKeyExW), kNoRegistryMemory};
  const Refusal kLoadTypeLib{"LoadTypeLib", L"oleaut32.dll", "LoadTypeLib",
                             reinterpret_cast<const void*>(&RefusingLoadTypeLib), S_OK};
  const Refusal kTaskAlloc{"CoTaskMemAlloc", L"ole32.dll", "CoTaskMemAlloc",
                           reinterpret_cast<const void*>(&RefusingCoTaskMemAlloc)};
  const Refusal kSysAlloc{"SysAllocString", L"oleaut32.dll", "SysAllocString",
                          reinterpret_cast<const void*>(&RefusingSysAllocString)};
  const Refusal kMalloc{"malloc", L"msvcrt.dll", "malloc", reinterpret_cast<const void*>(&RefusingMalloc)};
  const std::vector<RefusalScenario> scenarios = {
      {Direction::Register, false, kLoadTypeLib},
      {Direction::Register, false, kTaskAlloc},
      {Direction::Register, false, kSysAlloc},
      {Direction::Register, false, kMalloc},
      {Direction::Register, false, kCreateKey},
      {Direction::Register, false, kSetValue},
      {Direction::Register, false,
       {"RegisterTypeLib", L"oleaut32.dll", "RegisterTypeLib",
        reinterpret_cast<const void*>(&RefusingRegisterTypeLib)}},
      {Direction::Register, true, kCreateKey},
      {Direction::Register, true, kSetValue},
      {Direction::Register, true,
       {"RegisterTypeLibForUser", L"oleaut32.dll", "RegisterTypeLibForUser",
        reinterpret_cast<const void*>(&RefusingRegisterTypeLibForUser)}},
      {Direction::Unregister, false, kLoadTypeLib},
      {Direction::Unregister, false, kMalloc},
      {Direction::Unregister, false, kDeleteKey},
      {Direction::Unregister, false,
       {"UnRegisterTypeLib", L"oleaut32.dll", "UnRegisterTypeLib",
        reinterpret_cast<const void*>(&RefusingUnRegisterTypeLib)}},
      {Direction::Unregister, false, kCreateKey, true},
      {Direction::Unregister, false, kSetValue, true},
      {Direction::Unregister, false, kDeleteKey, true},
      {Direction::Unregister, true, kDeleteKey},
      {Direction::Unregister, true,
       {"UnRegisterTypeLibForUser", L"oleaut32.dll", "UnRegisterTypeLibForUser",
        reinterpret_cast<const void*>(&RefusingUnRegisterTypeLibForUser)}},
  };
  constexpr int kMostCalls = 400;
  const auto started = std::chrono::steady_clock::now();
  int refusedCalls = 0;
  for (const RefusalScenario& scenario : scenarios) {
    SCOPED_TRACE(testing::Message() << (scenario.direction == Direction::Register ? "register " : "unregister ")
                                    << (scenario.perUser ? "per user, " : "machine-wide, ") << scenario.refusal.label
                                    << (scenario.otherBuild ? ", other build kept" : ""));
    if (scenario.otherBuild && !HasOtherView()) continue;
    ServerLibrary library(Copy(L"Tessavo1.dll"));
    ASSERT_TRUE(library.loaded());
    const bool unregistering = scenario.direction == Direction::Unregister;
    if (unregistering) {
      ASSERT_EQ(Call(library, Direction::Register, scenario.perUser), S_OK);
    }
    std::unique_ptr<OtherViewClassKey> otherBuild;
    if (scenario.otherBuild) {
      otherBuild.reset(new OtherViewClassKey(
          dir_.add_copy(built_file(L"Tessavo1.dll"), L"other build\\Tessavo1.dll").wstring()));
      ASSERT_TRUE(otherBuild->made());
    }
    const std::wstring start = OurKeys();

    bool succeeded = false;
    int calls = 0;
    for (; !succeeded; ++calls) {
      ASSERT_LT(calls, kMostCalls) << "the call never got past the refusal";
      SCOPED_TRACE(testing::Message() << "refused after " << calls << " calls");
      HRESULT hr;
      {
        const ImportPatch patch(library.module(), ExportOf(scenario.refusal.library, scenario.refusal.name),
                                scenario.refusal.standIn);
        ASSERT_GT(patch.slots(), 0) << "the library does not import it";
        refusals = 0;
        callsBeforeRefusal = calls;
        hr = Call(library, scenario.direction, scenario.perUser);
        callsBeforeRefusal = -1;
      }
      succeeded = SUCCEEDED(hr);
      if (succeeded) {
        EXPECT_EQ(refusals, 0) << "a refused step went unnoticed";
      } else {
        ++refusedCalls;
        EXPECT_EQ(refusals, 1);
        if (scenario.refusal.failure != S_OK) {
          EXPECT_EQ(hr, scenario.refusal.failure) << std::hex << hr;
        }
        ASSERT_EQ(OurKeys(), start);
      }
    }
    if (otherBuild) {
      // The other build gone, a registration cycle removes what it kept.
      otherBuild.reset();
      ASSERT_EQ(Call(library, Direction::Register, scenario.perUser), S_OK);
    }
    if (!unregistering || scenario.otherBuild) {
      ASSERT_EQ(Call(library, Direction::Unregister, scenario.perUser), S_OK);
    }
    std::printf("%-10s %-12s %-24s %3d calls refused in turn%s\n", unregistering ? "unregister" : "register",
                scenario.perUser ? "per user" : "machine-wide", scenario.refusal.label, calls - 1,
                scenario.otherBuild ? ", other build kept" : "");
  }
  ExpectRegistryAsBefore();
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d refused calls, each leaving the registry as it was, in %.1f s\n", refusedCalls, seconds);
}

}  // namespace
