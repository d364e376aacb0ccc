/*
 * Registry operations for CRegistryKey. Open and Create hand each new handle to Hold, which closes
 * any handle held before and keeps only the 64/32-bit view bits of the access mask. RemoveSubkey
 * and RemoveTree pass that view back, so deletions land in the same registry view the key was
 * opened in. The value setters write through the held handle, with byte counts that include the
 * terminators.
 */
#include "base/registry_key.h"

namespace {

// Longest key name the registry allows, plus its terminator.
constexpr DWORD kSubkeyNameUnits = 256;

}  // namespace

void CRegistryKey::Hold(HKEY opened, REGSAM access) {
  if (handle_ != nullptr) RegCloseKey(handle_);
  handle_ = opened;
  // For example, KEY_READ | KEY_WOW64_64KEY keeps KEY_WOW64_64KEY.
  view_ = access & kViewBits;
}

LONG CRegistryKey::Open(HKEY parent, const wchar_t* name, REGSAM access) {
  HKEY opened = nullptr;
  const LONG status = RegOpenKeyExW(parent, name, 0, access, &opened);
  if (status != ERROR_SUCCESS) return status;
  Hold(opened, access);
  return ERROR_SUCCESS;
}

LONG CRegistryKey::Create(HKEY parent, const wchar_t* name, REGSAM access) {
  HKEY created = nullptr;
  const LONG status =
      RegCreateKeyExW(parent, name, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &created, nullptr);
  if (status != ERROR_SUCCESS) return status;
  Hold(created, access);
  return ERROR_SUCCESS;
}

LONG CRegistryKey::Close() {
  LONG status = ERROR_SUCCESS;
  if (handle_ != nullptr) {
    status = RegCloseKey(handle_);
    handle_ = nullptr;
  }
  view_ = 0;
  return status;
}

LONG CRegistryKey::SetText(const wchar_t* valueName, const wchar_t* text, DWORD type) {
  if (text == nullptr) return ERROR_INVALID_DATA;
  // The terminator is counted: "ab" gives (2 + 1) * 2 = 6 bytes.
  const DWORD bytes = static_cast<DWORD>((lstrlenW(text) + 1) * sizeof(wchar_t));
  return RegSetValueExW(handle_, valueName, 0, type, reinterpret_cast<const BYTE*>(text), bytes);
}

LONG CRegistryKey::SetNumber(const wchar_t* valueName, DWORD number) {
  return RegSetValueExW(handle_, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                        sizeof(number));
}

LONG CRegistryKey::SetTextList(const wchar_t* valueName, const wchar_t* list) {
  if (list == nullptr) return ERROR_INVALID_DATA;
  DWORD bytes = 0;
  const wchar_t* item = list;
  // Each string adds its units plus a terminator, and the closing empty string adds one more. For
  // example, "a", "bc", "" gives 4 + 6 + 2 = 12 bytes.
  for (;;) {
    const int units = lstrlenW(item);
    bytes += static_cast<DWORD>((units + 1) * sizeof(wchar_t));
    if (units == 0) break;
    item += units + 1;
  }
  return RegSetValueExW(handle_, valueName, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(list), bytes);
}

LONG CRegistryKey::RemoveSubkey(const wchar_t* name) { return RegDeleteKeyExW(handle_, name, view_, 0); }

LONG CRegistryKey::RemoveTree(const wchar_t* name) {
  CRegistryKey local;
  // The subtree is opened in this key's view, with read access for enumeration.
  LONG status = local.Open(handle_, name, view_ | KEY_READ | KEY_WRITE);
  if (status != ERROR_SUCCESS) return status;

  // Always index 0: each deletion moves the remaining subkeys down.
  wchar_t subkey[kSubkeyNameUnits];
  DWORD length = kSubkeyNameUnits;
  while (RegEnumKeyExW(local.handle(), 0, subkey, &length, nullptr, nullptr, nullptr, nullptr) ==
         ERROR_SUCCESS) {
    // A failure stops the walk, so subkeys already deleted stay deleted.
    status = local.RemoveTree(subkey);
    if (status != ERROR_SUCCESS) return status;
    // RegEnumKeyExW overwrote the length with the name's length.
    length = kSubkeyNameUnits;
  }
  // The handle to the key is closed before the key itself is deleted.
  local.Close();
  return RemoveSubkey(name);
}
