/*
 * Creates a registry key under HKLM for a test, fills it with values and removes what it added on
 * destruction. The key is either a uniquely named leaf under the root or the root itself. On
 * destruction the whole leaf is deleted, or, for the root, only the values written into it. The
 * root itself is deleted when this record created it.
 */
#include "install_record.h"

#include <stdexcept>

namespace testing_support {

namespace {

const wchar_t kRoot[] = L"SOFTWARE\\Quendalor";

void check(LONG status, const char* what) {
  // Registry failures become exceptions carrying the status code, so a record that cannot be
  // created or written fails its test.
  if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
}

}  // namespace

bool record_root_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::wstring InstallRecord::unique_name() {
  // The process id plus a per-process count keeps names apart across parallel test processes; for
  // example, the third record in process 4200 ends in -4200-3.
  static unsigned counter = 0;
  return L"TessavoTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

InstallRecord::InstallRecord(const std::vector<RecordValue>& values) : InstallRecord(unique_name(), values) {}

InstallRecord::InstallRecord(std::wstring leaf, const std::vector<RecordValue>& values) : leaf_(std::move(leaf)) {
  // This is checked before creating the key, because creating a leaf also creates a missing root.
  created_root_ = !record_root_exists();
  const std::wstring path = leaf_.empty() ? std::wstring(kRoot) : std::wstring(kRoot) + L"\\" + leaf_;
  check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
        "RegCreateKeyExW");
  for (const RecordValue& v : values) set_string(v.name, v.text);
}

InstallRecord::~InstallRecord() {
  if (!leaf_.empty()) {
    RegCloseKey(key_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kRoot) + L"\\" + leaf_).c_str());
  } else {
    for (const std::wstring& v : written_) RegDeleteValueW(key_, v.c_str());
    RegCloseKey(key_);
  }
  // The root is ours only when this record made it; leave it once others use it.
  if (created_root_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoot);
}

void InstallRecord::set_string(const std::wstring& value, const std::wstring& text, DWORD type) {
  const BYTE* data = reinterpret_cast<const BYTE*>(text.c_str());
  // The size includes the terminating null, so "ab" stores (2+1)*2 = 6 bytes.
  set_raw(value, type, std::vector<BYTE>(data, data + (text.size() + 1) * sizeof(wchar_t)));
}

void InstallRecord::set_raw(const std::wstring& value, DWORD type, const std::vector<BYTE>& bytes) {
  check(RegSetValueExW(key_, value.c_str(), 0, type, bytes.data(), static_cast<DWORD>(bytes.size())),
        "RegSetValueExW");
  // Only the root-mode destructor reads this list; a leaf is deleted as a whole tree.
  written_.push_back(value);
}

}  // namespace testing_support
