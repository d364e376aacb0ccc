// The built Tessavo1.dll as a file: its version resource, its imports and
// its exports, read back through the platform as an installer would.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "launcher/version_strings.h"
#include "test_files.h"

namespace {

using testing_support::built_file;

std::wstring library_path() { return built_file(L"Tessavo1.dll").wstring(); }

// Reads the file's whole version resource into block_ before each test.
class LibraryVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    const DWORD size = GetFileVersionInfoSizeW(library_path().c_str(), nullptr);
    ASSERT_NE(size, 0u);
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(library_path().c_str(), 0, size, block_.data()));
  }
  // Looks only in the string table keyed 080404b0 (language 0804, code page 04b0); "<missing>"
  // lets a test tell an absent entry from an empty one.
  std::wstring string_entry(const std::wstring& name) {
    void* data = nullptr;
    UINT len = 0;
    const std::wstring query = L"\\StringFileInfo\\080404b0\\" + name;
    if (!VerQueryValueW(block_.data(), query.c_str(), &data, &len) || data == nullptr) return L"<missing>";
    return static_cast<const wchar_t*>(data);
  }
  std::vector<unsigned char> block_;
};

TEST_F(LibraryVersion, FixedPartIsVersion1001ForADll) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
  EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fixed->dwFileFlags, 0u);
  EXPECT_EQ(fixed->dwFileOS, 0x40004u);
  EXPECT_EQ(fixed->dwFileType, 2u);
  EXPECT_EQ(format_version(file_version_of(library_path())), L"1.0.0.1");
}

TEST_F(LibraryVersion, StringTableIsChineseSimplifiedUnicode) {
  EXPECT_EQ(string_entry(L"FileVersion"), L"1.0.0.1");
  EXPECT_EQ(string_entry(L"ProductVersion"), L"1.0.0.1");
  EXPECT_EQ(string_entry(L"InternalName"), L"Tessavo1.dll");
  EXPECT_EQ(string_entry(L"OriginalFilename"), L"Tessavo1.dll");
  // Only presence is checked; any text passes.
  for (const wchar_t* placeholder : {L"CompanyName", L"FileDescription", L"LegalCopyright", L"ProductName"}) {
    EXPECT_NE(string_entry(placeholder), L"<missing>") << placeholder;
  }

  WORD* translation = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len));
  // Four bytes hold one pair of 16-bit words, language then code page; 0x0804 and 1200 are the
  // pair the string-table key spells in hex as 0804 and 04b0.
  ASSERT_EQ(len, 4u);
  EXPECT_EQ(translation[0], 0x0804);
  EXPECT_EQ(translation[1], 1200);
}

// Reads the import and export tables of the library as loaded for data.
class LibraryImage : public ::testing::Test {
 protected:
  void SetUp() override {
    // DONT_RESOLVE_DLL_REFERENCES maps the image without loading its imports or running its entry
    // point, so the tables can be read without starting the library; RVAs are then offsets from
    // base_.
    module_ = LoadLibraryExW(library_path().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module_, nullptr);
    base_ = reinterpret_cast<const unsigned char*>(module_);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base_);
    nt_ = reinterpret_cast<const IMAGE_NT_HEADERS*>(base_ + dos->e_lfanew);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  const IMAGE_DATA_DIRECTORY& directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }
  // An RVA is an offset from the mapped base, which is valid here because the file is mapped as an
  // image.
  template <typename T>
  const T* at(DWORD rva) const { return reinterpret_cast<const T*>(base_ + rva); }

  HMODULE module_ = nullptr;
  const unsigned char* base_ = nullptr;
  const IMAGE_NT_HEADERS* nt_ = nullptr;
};

std::string lower(std::string s) {
  // The cast to unsigned char keeps tolower away from negative char values, whose behaviour is
  // undefined.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST_F(LibraryImage, IsBuiltForTheTestsArchitecture) {
  // The library must match the pointer size of this test program for the program to load it.
  EXPECT_EQ(nt_->FileHeader.Machine, sizeof(void*) == 4 ? IMAGE_FILE_MACHINE_I386 : IMAGE_FILE_MACHINE_AMD64);
  EXPECT_TRUE(nt_->FileHeader.Characteristics & IMAGE_FILE_DLL);
}

TEST_F(LibraryImage, ImportsOnlySystemLibraries) {
  // urlmon parses page addresses for the site lock.
  const std::set<std::string> system = {"kernel32.dll", "user32.dll",  "advapi32.dll", "ole32.dll",
                                        "oleaut32.dll", "shell32.dll", "shlwapi.dll",  "urlmon.dll",
                                        "version.dll",  "msvcrt.dll"};
  const IMAGE_DATA_DIRECTORY& imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(imports.VirtualAddress, 0u);
  int count = 0;
  // The descriptor array ends where Name is 0; count > 0 keeps an empty table from passing.
  for (const auto* d = at<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); d->Name != 0; ++d, ++count) {
    const std::string name = lower(at<char>(d->Name));
    EXPECT_TRUE(system.count(name)) << "imports " << name;
  }
  EXPECT_GT(count, 0);
}

using Imports = std::map<std::string, std::set<std::string>>;

// Every function the library imports, by library (names in lower case).
Imports imports_of(const unsigned char* base, const IMAGE_DATA_DIRECTORY& directory) {
  Imports found;
  if (directory.VirtualAddress == 0) return found;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress); d->Name != 0;
       ++d) {
    std::set<std::string>& functions = found[lower(reinterpret_cast<const char*>(base + d->Name))];
    // OriginalFirstThunk holds the names; FirstThunk is the fallback when it is absent, and it
    // still holds name RVAs because imports were not resolved at load.
    const DWORD thunks = d->OriginalFirstThunk != 0 ? d->OriginalFirstThunk : d->FirstThunk;
    for (const auto* t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + thunks); t->u1.AddressOfData != 0; ++t) {
      // Imports by ordinal have no name and are recorded as "#" followed by the ordinal.
      if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) {
        functions.insert("#" + std::to_string(IMAGE_ORDINAL(t->u1.Ordinal)));
      } else {
        functions.insert(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name);
      }
    }
  }
  return found;
}

void add(Imports& to, const Imports& more) {
  // Union per library, so a function listed in two sets appears once.
  for (const auto& [library, functions] : more) to[library].insert(functions.begin(), functions.end());
}

// What the library's own code calls: registry, resources and scripts,
// type libraries, automation strings, the launcher's file, version and
// shell calls, the page's address; on i686 the look at the other view.
const Imports kCodeCalls = {
    {"advapi32.dll",
     {"RegCloseKey", "RegCreateKeyExW", "RegDeleteKeyExW", "RegDeleteKeyW", "RegDeleteTreeW", "RegDeleteValueW",
      "RegEnumKeyExW", "RegEnumValueW", "RegOpenKeyExW", "RegQueryInfoKeyW", "RegQueryValueExW", "RegSetValueExW"}},
    {"kernel32.dll",
     {"CloseHandle", "CreateFileW", "DeleteCriticalSection", "EnterCriticalSection", "ExpandEnvironmentStringsW",
      "FindResourceW", "FreeLibrary", "GetEnvironmentVariableW", "GetFileAttributesW", "GetFileInformationByHandle",
      "GetFullPathNameW", "GetLastError", "GetLongPathNameW", "GetModuleFileNameW", "GetModuleHandleExW",
      "GetSystemDirectoryW", "GetThreadLocale", "InitializeCriticalSectionAndSpinCount", "IsDBCSLeadByteEx",
      "LeaveCriticalSection", "LoadLibraryExW", "LoadResource", "LockResource", "MultiByteToWideChar", "SearchPathW",
      "SetLastError", "SetThreadLocale", "SizeofResource", "WideCharToMultiByte", "lstrcmpiW", "lstrlenW"}},
    {"msvcrt.dll", {"memcmp", "memcpy", "memmove", "memset", "wcschr", "wcslen", "wcsrchr"}},
    {"ole32.dll",
     {"CoCreateInstance", "CoTaskMemAlloc", "CoTaskMemFree", "CoTaskMemRealloc", "CreateBindCtx", "StringFromGUID2"}},
    {"oleaut32.dll",
     {"LoadRegTypeLib", "LoadTypeLib", "RegisterTypeLib", "RegisterTypeLibForUser", "SysAllocString",
      "SysAllocStringLen", "SysFreeString", "SysStringLen", "UnRegisterTypeLib", "UnRegisterTypeLibForUser",
      "VariantClear", "VariantInit"}},
    {"shell32.dll", {"ShellExecuteExW"}},
    {"shlwapi.dll",
     {"AssocQueryStringW", "ParseURLW", "PathCreateFromUrlW", "PathFileExistsW", "PathFindExtensionW",
      "PathFindFileNameW", "PathIsRelativeW", "PathRemoveFileSpecW"}},
    {"urlmon.dll", {"CreateUri"}},
    {"user32.dll", {"CharNextW", "wsprintfW"}},
    {"version.dll", {"GetFileVersionInfoSizeW", "GetFileVersionInfoW", "VerQueryValueW"}},
};
// Added only in 32-bit builds.
const Imports kCodeCallsOn32Bits = {
    {"kernel32.dll",
     {"GetCurrentProcess", "IsWow64Process", "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection"}},
};

// What the C and C++ runtimes need: start-up and unload, the heap, the
// relocation fix-ups, the exception machinery's per-thread state (win32
// threads: no threading library), on i686 the lock of the unwind tables'
// registration, and on x86_64 the platform's unwinder.
const Imports kRuntime = {
    {"kernel32.dll",
     {"InitializeCriticalSection", "Sleep", "TlsAlloc", "TlsFree", "TlsGetValue", "TlsSetValue", "VirtualProtect",
      "VirtualQuery", "DeleteCriticalSection", "EnterCriticalSection", "LeaveCriticalSection"}},
    {"msvcrt.dll",
     {"_amsg_exit", "_initterm", "_lock", "_unlock", "abort", "calloc", "free", "fwrite", "malloc", "realloc", "strcmp",
      "strlen", "strncmp", "vfprintf"}},
};
const Imports kRuntimeOn32Bits = {
    {"kernel32.dll", {"CreateSemaphoreW", "ReleaseSemaphore", "WaitForSingleObject"}},
    {"msvcrt.dll", {"_iob"}},
};
const Imports kRuntimeOn64Bits = {
    {"kernel32.dll",
     {"RaiseException", "RtlCaptureContext", "RtlLookupFunctionEntry", "RtlUnwindEx", "RtlVirtualUnwind"}},
    {"msvcrt.dll", {"__iob_func"}},
};

// One line per library, "name: f1 f2 ...", in set order, so the found and expected listings line
// up.
std::string shown(const Imports& imports) {
  std::string text;
  for (const auto& [library, functions] : imports) {
    text += library + ":";
    for (const std::string& f : functions) text += " " + f;
    text += "\n";
  }
  return text;
}

// Compared for equality, so an extra import fails just as a missing one does. The expectation is
// the union of kCodeCalls and kRuntime, plus kCodeCallsOn32Bits and kRuntimeOn32Bits in a 32-bit
// build or kRuntimeOn64Bits in a 64-bit one.
TEST_F(LibraryImage, ImportsExactlyWhatTheCodeAndTheRuntimeCall) {
  // No threading library (SuspendThread, GetThreadContext, OpenProcess...):
  // a scanner weighs every import of a downloaded control.
  Imports expected = kCodeCalls;
  add(expected, kRuntime);
  // In a 64-bit build the empty map adds nothing.
  add(expected, sizeof(void*) == 4 ? kCodeCallsOn32Bits : Imports());
  add(expected, sizeof(void*) == 4 ? kRuntimeOn32Bits : kRuntimeOn64Bits);
  const Imports found = imports_of(base_, directory(IMAGE_DIRECTORY_ENTRY_IMPORT));
  EXPECT_EQ(found, expected) << "imported:\n" << shown(found) << "expected:\n" << shown(expected);
}

// The programs we ship, as files: stripped, their debug information kept
// beside them in the build tree (never shipped), and small: a scanner
// weighs every byte a browser downloads.
struct Shipped {
  const wchar_t* file;
  // Most bytes the file may take.
  std::uintmax_t budget;
};

// gtest prints the parameter with this, so a failure names the file instead of dumping the
// struct's bytes.
void PrintTo(const Shipped& shipped, std::ostream* out) { *out << std::filesystem::path(shipped.file).string(); }

class ShippedFile : public ::testing::TestWithParam<Shipped> {};

TEST_P(ShippedFile, IsStrippedSmallAndItsDebugInformationLiesBeside) {
  const std::filesystem::path path = built_file(GetParam().file);
  EXPECT_LE(std::filesystem::file_size(path), GetParam().budget);
  // The bytes are read from disk, not mapped, so offsets are file offsets and each header is
  // bounds-checked before it is read.
  const std::string bytes = testing_support::read_file(path);
  ASSERT_GE(bytes.size(), sizeof(IMAGE_DOS_HEADER));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const std::size_t nt_at = static_cast<std::size_t>(dos->e_lfanew);
  ASSERT_LE(nt_at + sizeof(IMAGE_NT_HEADERS), bytes.size());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(bytes.data() + nt_at);
  // Zero means no COFF symbol table is left in the file.
  EXPECT_EQ(nt->FileHeader.NumberOfSymbols, 0u);
  // Section headers follow the optional header, whose size comes from the file header rather than
  // from sizeof.
  const std::size_t sections_at =
      nt_at + offsetof(IMAGE_NT_HEADERS, OptionalHeader) + nt->FileHeader.SizeOfOptionalHeader;
  ASSERT_LE(sections_at + nt->FileHeader.NumberOfSections * sizeof(IMAGE_SECTION_HEADER), bytes.size());
  const auto* section = reinterpret_cast<const IMAGE_SECTION_HEADER*>(bytes.data() + sections_at);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const char* raw = reinterpret_cast<const char*>(section->Name);
    // A name filling all eight bytes has no terminator, hence strnlen with the short-name size.
    const std::string name(raw, strnlen(raw, IMAGE_SIZEOF_SHORT_NAME));
    // rfind at position 0 returns 0 only when the name starts with ".debug".
    EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
  }
  std::filesystem::path debug_file = path;
  debug_file += L".debug";
  ASSERT_TRUE(std::filesystem::exists(debug_file));
  // Larger than the program, so the debug information went to the side file rather than being
  // dropped.
  EXPECT_GT(std::filesystem::file_size(debug_file), std::filesystem::file_size(path));
}

// Budgets in bytes: 300 KiB for Tessavo1.dll and 200 KiB for TessavoLink.exe.
INSTANTIATE_TEST_SUITE_P(Programs, ShippedFile,
                         ::testing::Values(Shipped{L"Tessavo1.dll", 300 * 1024},
                                           Shipped{L"TessavoLink.exe", 200 * 1024}));

TEST_F(LibraryImage, ExportsExactlyTheServerEntryPoints) {
  // Only the server entry points; no symbol of the library's own leaks.
  const std::set<std::string> expected = {"DllCanUnloadNow", "DllGetClassObject", "DllInstall",
                                          "DllRegisterServer", "DllUnregisterServer"};
  std::set<std::string> names;
  const IMAGE_DATA_DIRECTORY& exports = directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
  // A library with no export directory gives an empty set, which fails the comparison.
  if (exports.VirtualAddress != 0) {
    const auto* dir = at<IMAGE_EXPORT_DIRECTORY>(exports.VirtualAddress);
    const auto* name_rvas = at<DWORD>(dir->AddressOfNames);
    // Only exports by name are collected; NumberOfNames counts them and AddressOfNames holds one
    // name RVA for each.
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) names.insert(at<char>(name_rvas[i]));
  }
  EXPECT_EQ(names, expected);
}

}  // namespace
