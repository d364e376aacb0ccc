/*
 * LinkRecord creates a uniquely named key under HKLM SOFTWARE\Quendalor in the 32-bit view, seeds
 * start, work_path and version, and lets tests set or remove typed values. Its destructor deletes
 * the key, and the vendor root too when it created it. VendorSiteList sets allowed_sites on the
 * vendor root for its lifetime. Any failed registry call in a constructor or setter throws
 * std::runtime_error carrying the status code.
 */
#include "link_record.h"

#include <stdexcept>
#include <string>

#include "install_record.h"

namespace link_testing {

namespace {

const wchar_t kRoot[] = L"SOFTWARE\\Quendalor";
// Passed on every open, create and delete so writes and deletes land in the same registry view.
constexpr REGSAM kView = KEY_WOW64_32KEY;

void check(LONG status, const char* what) {
  if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(status));
}

bool root_exists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ | kView, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

}  // namespace

std::wstring record_key_path(const std::wstring& record) { return std::wstring(kRoot) + L"\\" + record; }

LinkRecord::LinkRecord(const std::wstring& start, const std::wstring& work_path)
    : name_(testing_support::InstallRecord::unique_name()) {
  // Checked before the create, because RegCreateKeyExW also creates missing parent keys.
  created_root_ = !root_exists();
  check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, record_key_path(name_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | kView,
                        nullptr, &key_, nullptr),
        "RegCreateKeyExW");
  set_string(L"start", start);
  set_string(L"work_path", work_path);
  set_string(L"version", L"2.5");
}

LinkRecord::~LinkRecord() {
  RegCloseKey(key_);
  // Failures here are ignored, so a destructor never throws.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, record_key_path(name_).c_str(), kView, 0);
  // The root is removed only when this record found it missing at construction.
  if (created_root_) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRoot, kView, 0);
}

void LinkRecord::set_string(const wchar_t* value, const std::wstring& text) {
  // The size counts the terminating NUL: "2.5" is 4 wchar_t, 8 bytes.
  check(RegSetValueExW(key_, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        "RegSetValueExW");
}

void LinkRecord::set_number(const wchar_t* value, DWORD number) {
  check(RegSetValueExW(key_, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number)),
        "RegSetValueExW");
}

void LinkRecord::set_list(const wchar_t* value, const std::vector<std::wstring>& entries) {
  std::wstring data;
  // REG_MULTI_SZ layout: each entry ends with a NUL and a final NUL closes the list, so
  // {"-windowed"} is 11 wchar_t, 22 bytes, and an empty list is one NUL.
  for (const std::wstring& entry : entries) data += entry + L'\0';
  data += L'\0';
  check(RegSetValueExW(key_, value, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t))),
        "RegSetValueExW");
}

// Throws when the value is absent.
void LinkRecord::remove(const wchar_t* value) { check(RegDeleteValueW(key_, value), "RegDeleteValueW"); }

VendorSiteList::VendorSiteList(const std::vector<std::wstring>& sites) {
  std::wstring data;
  for (const std::wstring& site : sites) data += site + L'\0';
  data += L'\0';
  HKEY key = nullptr;
  // Throws when the vendor root does not exist yet.
  check(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_SET_VALUE | kView, &key), "RegOpenKeyExW");
  const LONG status = RegSetValueExW(key, L"allowed_sites", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                                     static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  // The status is kept so the key is closed before check can throw.
  RegCloseKey(key);
  check(status, "RegSetValueExW");
}

VendorSiteList::~VendorSiteList() {
  HKEY key = nullptr;
  // Gives up quietly when the root is already gone.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_SET_VALUE | kView, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, L"allowed_sites");
  RegCloseKey(key);
}

}  // namespace link_testing
