#pragma once
// What registering Tessavo1.dll puts in the registry, and the tools the
// registration tests use to cause it and to look at it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace registration_testing {

extern const wchar_t kClsidKey[];    // CLSID\{...} of the control
extern const wchar_t kProgId[];      // version-dependent ProgID
extern const wchar_t kIndependentProgId[];
extern const wchar_t kTypeLibKey[];  // TypeLib\{...}
extern const wchar_t kLinkSchemeKey[];  // the tessavo: link scheme
// The current user's classes key, below HKEY_CURRENT_USER, with a trailing
// backslash.
inline const std::wstring kUserClasses = L"Software\\Classes\\";
// Marks the snapshot's lines that name a key directly below HKCR.
extern const wchar_t kTopLevelMark[];

// The control's CLSID key as script 106 describes it, in DumpTree form.
std::wstring ExpectedClassKey(const std::wstring& libraryPath);
std::wstring ExpectedProgIdKey();
std::wstring ExpectedIndependentProgIdKey();
// The link scheme's key, its open command running the handler beside
// `libraryPath`.
std::wstring ExpectedLinkScheme(const std::wstring& libraryPath);

// Runs the system's regsvr32 of the test program's own architecture with
// `arguments` and the quoted library path; its exit code, or ~0u when it
// could not be started or did not end in time.
DWORD RunRegsvr32(const std::wstring& arguments, const std::wstring& libraryPath);

// The trees registration may touch, in the view of this process: the
// names of the keys directly below the machine's classes root, its CLSID,
// TypeLib and Interface keys, the ProgIDs and the link scheme, and the
// current user's whole
// classes key.
std::wstring SnapshotAffectedTrees();

// Lines present in one text and not in the other, marked "-" (only in
// `before`) or "+" (only in `after`); "" when both hold the same lines.
std::wstring LineDifference(const std::wstring& before, const std::wstring& after);

// The current user's CLSID key exists while this lives; it is removed again
// if it was made here and is empty. Unregistration keeps that key
// ("NoRemove"), so tests make it beforehand to compare whole trees.
class UserClsidKey {
 public:
  UserClsidKey();
  ~UserClsidKey();
  UserClsidKey(const UserClsidKey&) = delete;
  UserClsidKey& operator=(const UserClsidKey&) = delete;

 private:
  bool created_ = false;
};

// Where the type library's file is registered for this architecture.
std::wstring TypeLibPathKey();

// The locales callers ask for the type library with: neutral, the process
// default, English, German and the system default.
extern const LCID kCallerLocales[5];
// How many of kCallerLocales find the control's type library, version 1.0,
// in this process's view of the registry: all once registered, none after.
int locales_finding_type_library();
// True when any caller locale finds it.
bool type_library_registered();

// A registration test: it starts with the library unregistered in both
// modes (whatever a killed run left is removed first) and can compare the
// registry with how it found it.
class UnregisteredTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void ExpectRegistryAsBefore() { EXPECT_EQ(LineDifference(before_, SnapshotAffectedTrees()), L""); }

  std::wstring before_;
};

}  // namespace registration_testing
