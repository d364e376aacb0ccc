#include "server/other_view.h"

#include <string>

#include "framework/module_file_name.h"
#include "framework/module_flags.h"
#include "registrar/registry_key.h"

namespace {

constexpr int kGuidTextUnits = 39;
constexpr DWORD kServerPathUnits = MAX_PATH;

bool has_other_view() noexcept {
  if (sizeof(void*) == 8) return true;
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

REGSAM other_view() noexcept { return sizeof(void*) == 8 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY; }

// A 32-bit process sees the 64-bit system folder only with the file
// system's redirection off, and the other view's path names that folder.
class FileSystemRedirectionOff {
 public:
  FileSystemRedirectionOff() noexcept { off_ = sizeof(void*) == 4 && Wow64DisableWow64FsRedirection(&saved_); }
  ~FileSystemRedirectionOff() {
    if (off_) Wow64RevertWow64FsRedirection(saved_);
  }
  FileSystemRedirectionOff(const FileSystemRedirectionOff&) = delete;
  FileSystemRedirectionOff& operator=(const FileSystemRedirectionOff&) = delete;

 private:
  PVOID saved_ = nullptr;
  bool off_ = false;
};

// The other view's in-process server of `clsid`, expanded; "" without one.
std::wstring other_view_server(REFCLSID clsid) {
  wchar_t clsidText[kGuidTextUnits];
  if (StringFromGUID2(clsid, clsidText, kGuidTextUnits) == 0) return {};
  const std::wstring path = std::wstring(perUserRegistration ? L"Software\\Classes\\CLSID\\" : L"CLSID\\") +
                            clsidText + L"\\InprocServer32";
  CRegistryKey key;
  if (key.Open(perUserRegistration ? HKEY_CURRENT_USER : HKEY_CLASSES_ROOT, path.c_str(),
               KEY_QUERY_VALUE | other_view()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t server[kServerPathUnits] = {};
  DWORD bytes = sizeof(server) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG status =
      RegQueryValueExW(key.handle(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(server), &bytes);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  if (type == REG_SZ) return server;
  wchar_t expanded[kServerPathUnits];
  const DWORD units = ExpandEnvironmentStringsW(server, expanded, kServerPathUnits);
  return units == 0 || units > kServerPathUnits ? std::wstring() : std::wstring(expanded);
}

}  // namespace

bool OtherViewServesAnyClass(const ComModuleRecord* record) { return !OtherViewServer(record).empty(); }

std::wstring OtherViewServer(const ComModuleRecord* record) {
  if (!has_other_view()) return {};
  // Where a key is not kept per view (Wine's user classes), the "other"
  // view shows this very build: that is no other build.
  wchar_t ownPath[kModulePathUnits] = {};
  DWORD ownLength = 0;
  if (FAILED(ModuleFileName(baseModuleRecord.instance, ownPath, &ownLength))) ownPath[0] = L'\0';
  for (ObjectMapEntry* const* slot = record->objectMapBegin; slot != record->objectMapEnd; ++slot) {
    if (*slot == nullptr) continue;
    const std::wstring server = other_view_server(*(*slot)->clsid);
    if (server.empty() || lstrcmpiW(server.c_str(), ownPath) == 0) continue;
    const FileSystemRedirectionOff redirectionOff;
    if (GetFileAttributesW(server.c_str()) != INVALID_FILE_ATTRIBUTES) return server;
  }
  return {};
}
