/*
 * Describes the control's registry keys in DumpTree's text form, runs the system's regsvr32, and
 * takes and compares snapshots of every tree registration may touch. UnregisteredTest::SetUp
 * removes leftovers, checks that no CLSID key remains and only then takes the baseline snapshot.
 * ExpectRegistryAsBefore compares a later snapshot with it through LineDifference, which ignores
 * line order but counts repeated lines. UserClsidKey and the locale probes of the type library
 * support these comparisons.
 */
#include "server_registry.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "Tessavo1.h"
#include "guid_text.h"
#include "registration_leftovers.h"
#include "registry_dump.h"
#include "run_program.h"

namespace registration_testing {

using registrar_testing::DumpTree;

const wchar_t kClsidKey[] = L"CLSID\\" TESSAVO_CLSID_TESSAVOCTRL_TEXT;
const wchar_t kProgId[] = L"Tessavo1.TessavoCtrl.1";
const wchar_t kIndependentProgId[] = L"Tessavo1.TessavoCtrl";
const wchar_t kTypeLibKey[] = L"TypeLib\\" TESSAVO_LIBID_TESSAVO1LIB_TEXT;
const wchar_t kLinkSchemeKey[] = L"tessavo";
const wchar_t kTopLevelMark[] = L"HKCR\\ key ";

namespace {

// getline splits on '\n', so a trailing newline adds no empty last line, and an empty text gives
// no lines at all.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::wistringstream in(text);
  for (std::wstring line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// `libraryPath` is written verbatim as the InprocServer32 default, so it must be spelled the way
// regsvr32 registered it.
std::wstring ExpectedClassKey(const std::wstring& libraryPath) {
  return L"[]\n@=sz:TessavoCtrl Class\n"
         L"[InprocServer32]\n@=sz:" + libraryPath + L"\nThreadingModel=sz:Apartment\n"
         L"[ProgID]\n@=sz:Tessavo1.TessavoCtrl.1\n"
         L"[Programmable]\n"
         L"[TypeLib]\n@=sz:" TESSAVO_LIBID_TESSAVO1LIB_TEXT L"\n"
         L"[Version]\n@=sz:1.0\n"
         L"[VersionIndependentProgID]\n@=sz:Tessavo1.TessavoCtrl\n";
}

std::wstring ExpectedProgIdKey() {
  return L"[]\n@=sz:TessavoCtrl Class\n[CLSID]\n@=sz:" TESSAVO_CLSID_TESSAVOCTRL_TEXT L"\n";
}

std::wstring ExpectedIndependentProgIdKey() {
  return L"[]\n@=sz:TessavoCtrl Class\n[CurVer]\n@=sz:Tessavo1.TessavoCtrl.1\n";
}

std::wstring ExpectedLinkScheme(const std::wstring& libraryPath) {
  // rfind finds the last backslash and +1 keeps it. For example, "C:\x\Tessavo1.dll" gives
  // "C:\x\TessavoLink.exe". With no backslash, npos + 1 wraps to 0 and the handler name stands
  // alone.
  const std::wstring handler = libraryPath.substr(0, libraryPath.rfind(L'\\') + 1) + L"TessavoLink.exe";
  return L"[]\n@=sz:URL:Tessavo game link\nURL Protocol=sz:\n"
         L"[DefaultIcon]\n@=sz:" + handler + L",0\n"
         L"[shell]\n[shell\\open]\n"
         L"[shell\\open\\command]\n@=sz:\"" + handler + L"\" \"%1\"\n";
}

DWORD RunRegsvr32(const std::wstring& arguments, const std::wstring& libraryPath) {
  const testing_support::ProgramRun run = testing_support::run_program(
      L"\"" + testing_support::system_program(L"regsvr32.exe") + L"\" " + arguments + L" \"" + libraryPath + L"\"");
  // Only a finished run has an exit code worth returning.
  return run.finished ? run.exit_code : ~0u;
}

std::wstring SnapshotAffectedTrees() {
  struct Tree {
    HKEY root;
    const wchar_t* rootName;
    const wchar_t* path;
  };
  static const Tree trees[] = {
      {HKEY_CLASSES_ROOT, L"HKCR", L"CLSID"},
      {HKEY_CLASSES_ROOT, L"HKCR", L"TypeLib"},
      {HKEY_CLASSES_ROOT, L"HKCR", L"Interface"},
      {HKEY_CLASSES_ROOT, L"HKCR", kProgId},
      {HKEY_CLASSES_ROOT, L"HKCR", kIndependentProgId},
      {HKEY_CLASSES_ROOT, L"HKCR", kLinkSchemeKey},
      {HKEY_CURRENT_USER, L"HKCU", L"Software\\Classes"},
  };
  std::wstring text;
  // Every key directly below the classes root, so that a key written
  // anywhere else there shows too.
  HKEY classes = nullptr;
  // A null subkey opens the classes root itself.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &classes) == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      // The length is reset on each pass because RegEnumKeyExW overwrites it with the name's
      // length. Any enumeration error ends the loop, including a name too long for the 256-unit
      // buffer.
      DWORD units = 256;
      if (RegEnumKeyExW(classes, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      text += kTopLevelMark + std::wstring(name, units) + L"\n";
    }
    RegCloseKey(classes);
  }
  for (const Tree& tree : trees) {
    // Each line names its tree, so that a difference says where it is.
    const std::wstring prefix = std::wstring(tree.rootName) + L"\\" + tree.path + L" ";
    for (const std::wstring& line : lines_of(DumpTree(tree.root, tree.path))) text += prefix + line + L"\n";
    // This line makes a missing key and an existing empty key differ in the snapshot.
    text += prefix + (registrar_testing::KeyExists(tree.root, tree.path) ? L"exists\n" : L"absent\n");
  }
  return text;
}

std::wstring LineDifference(const std::wstring& before, const std::wstring& after) {
  const std::vector<std::wstring> a = lines_of(before);
  const std::vector<std::wstring> b = lines_of(after);
  // Multisets keep duplicates, so the comparison goes by how often each line occurs.
  const std::multiset<std::wstring> inA(a.begin(), a.end());
  const std::multiset<std::wstring> inB(b.begin(), b.end());
  std::wstring diff;
  // A line may occur in many keys (a "Version" of "1.0"): counts decide.
  const auto report = [&diff](const std::multiset<std::wstring>& from, const std::multiset<std::wstring>& other,
                              const wchar_t* mark) {
    // upper_bound skips the remaining copies of the current line. The inner loop emits only the
    // surplus: a line found twice before and once after gives one "- " line.
    for (auto it = from.begin(); it != from.end(); it = from.upper_bound(*it)) {
      for (std::size_t n = other.count(*it); n < from.count(*it); ++n) diff += mark + *it + L"\n";
    }
  };
  // All removals come before all additions, each group in the multiset's sorted order, not in
  // document order.
  report(inA, inB, L"- ");
  report(inB, inA, L"+ ");
  return diff;
}

UserClsidKey::UserClsidKey() {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Creates the key if it is missing. The disposition tells whether this call made it, and only
  // then does the destructor delete it.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID", 0, nullptr, 0, KEY_READ, nullptr, &key,
                      &disposition) == ERROR_SUCCESS) {
    created_ = disposition == REG_CREATED_NEW_KEY;
    RegCloseKey(key);
  }
}

UserClsidKey::~UserClsidKey() {
  // RegDeleteKeyW leaves a key that has subkeys alone.
  if (created_) RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID");
}

// sizeof(void*) picks the subkey for this process's bitness. A 64-bit test, for example, reads
// TypeLib\{...}\1.0\0\win64.
std::wstring TypeLibPathKey() {
  // The library is locale-neutral and registered so.
  return std::wstring(kTypeLibKey) + (sizeof(void*) == 8 ? L"\\1.0\\0\\win64" : L"\\1.0\\0\\win32");
}

const LCID kCallerLocales[5] = {0, LOCALE_USER_DEFAULT, 0x409, 0x407, LOCALE_SYSTEM_DEFAULT};

// Each locale that loads version 1.0 counts once, and the library is released at once. Failures
// are skipped, so the result ranges from 0 to 5.
int locales_finding_type_library() {
  int found = 0;
  for (LCID locale : kCallerLocales) {
    ITypeLib* typeLib = nullptr;
    if (FAILED(LoadRegTypeLib(LIBID_Tessavo1Lib, 1, 0, locale, &typeLib))) continue;
    typeLib->Release();
    ++found;
  }
  return found;
}

bool type_library_registered() { return locales_finding_type_library() != 0; }

void UnregisteredTest::SetUp() {
  testing_support::remove_registration_leftovers();
  // Both the machine-wide and the per-user CLSID key must be gone; otherwise the baseline would
  // already hold a registration.
  ASSERT_FALSE(registrar_testing::KeyExists(HKEY_CLASSES_ROOT, kClsidKey)) << "registered before the test";
  ASSERT_FALSE(registrar_testing::KeyExists(HKEY_CURRENT_USER, kUserClasses + kClsidKey))
      << "registered before the test";
  // The baseline is taken last, so it reflects the cleaned registry.
  before_ = SnapshotAffectedTrees();
}

}  // namespace registration_testing
