#include "server/other_view.h"

#include <cwchar>
#include <string>

#include "base/module_file_name.h"
#include "base/registry_key.h"

namespace {

constexpr int kGuidTextUnits = 39;
// A name this long needs the long form to be looked at.
constexpr std::size_t kShortPathUnits = MAX_PATH;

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

// What the other view says about one class's in-process server.
struct OtherServer {
  enum Kind { None, Named, Unreadable } kind;
  std::wstring path;
};

OtherServer read_server_value(HKEY key) {
  DWORD type = 0;
  DWORD bytes = 0;
  LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return {OtherServer::None, {}};
  if (status != ERROR_SUCCESS) return {OtherServer::Unreadable, {}};
  if (type != REG_SZ && type != REG_EXPAND_SZ) return {OtherServer::None, {}};
  // The value may change between the two reads: it is read until it fits.
  std::wstring text;
  do {
    text.assign(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes);
  } while (status == ERROR_MORE_DATA);
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {OtherServer::Unreadable, {}};
  text.resize(std::wcslen(text.c_str()));
  if (type == REG_SZ) return {OtherServer::Named, text};

  const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (needed == 0) return {OtherServer::Unreadable, {}};
  std::wstring expanded(needed, L'\0');
  const DWORD units = ExpandEnvironmentStringsW(text.c_str(), &expanded[0], needed);
  if (units == 0 || units > needed) return {OtherServer::Unreadable, {}};
  expanded.resize(std::wcslen(expanded.c_str()));
  return {OtherServer::Named, expanded};
}

OtherServer other_view_server(REFCLSID clsid, const RegistrationScope& scope) {
  wchar_t clsidText[kGuidTextUnits];
  if (StringFromGUID2(clsid, clsidText, kGuidTextUnits) == 0) return {OtherServer::Unreadable, {}};
  const ClassesRoot classes = ClassesRootOf(scope);
  std::wstring path = classes.path;
  if (!path.empty()) path += L"\\";
  path += std::wstring(L"CLSID\\") + clsidText + L"\\InprocServer32";
  CRegistryKey key;
  const LONG status = key.Open(classes.root, path.c_str(), KEY_QUERY_VALUE | other_view());
  if (status == ERROR_FILE_NOT_FOUND) return {OtherServer::None, {}};
  if (status != ERROR_SUCCESS) return {OtherServer::Unreadable, {}};
  return read_server_value(key.handle());
}

enum class FileState { Missing, Exists, Unknown };

// Whether the named file exists, where a name can be looked at.
FileState server_file_state(const std::wstring& path) {
  const bool driveAbsolute = path.size() > 3 && path[1] == L':' && path[2] == L'\\';
  std::wstring name = path;
  if (path.size() >= kShortPathUnits) {
    if (!driveAbsolute) return FileState::Unknown;
    name = L"\\\\?\\" + path;
  }
  const FileSystemRedirectionOff redirectionOff;
  if (GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return FileState::Exists;
  const DWORD error = GetLastError();
  const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
  return missing ? FileState::Missing : FileState::Unknown;
}

}  // namespace

OtherViewBuild FindOtherViewBuild(const ComModuleRecord* record, const RegistrationScope& scope) {
  OtherViewBuild found;
  if (!has_other_view()) return found;
  // Where a key is not kept per view (Wine's user classes), the "other"
  // view shows this very build: that is no other build.
  wchar_t ownPath[kModulePathUnits] = {};
  DWORD ownLength = 0;
  if (FAILED(ModuleFileName(baseModuleRecord.instance, ownPath, &ownLength))) ownPath[0] = L'\0';
  for (ObjectMapEntry* const* slot = record->objectMapBegin; slot != record->objectMapEnd; ++slot) {
    if (*slot == nullptr) continue;
    const OtherServer server = other_view_server(*(*slot)->clsid, scope);
    if (server.kind == OtherServer::Unreadable) found.servesAnyClass = true;
    if (server.kind != OtherServer::Named || server.path.empty()) continue;
    if (lstrcmpiW(server.path.c_str(), ownPath) == 0) continue;
    const FileState state = server_file_state(server.path);
    if (state == FileState::Missing) continue;
    found.servesAnyClass = true;
    if (state == FileState::Exists && found.server.empty()) found.server = server.path;
  }
  return found;
}
