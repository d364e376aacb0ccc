#include "launcher/site_list.h"

#include <cstddef>
#include <utility>

#include "base/registry_key.h"

namespace {

constexpr wchar_t kValueName[] = L"allowed_sites";
constexpr wchar_t kTextSeparator = L';';
// A site list beyond this is no list an installer writes; it names no site.
constexpr DWORD kLongestValueBytes = 64 * 1024;

// Empty pieces are skipped; `stop_at_empty` ends the list at the first one
// instead, as an empty string ends a list of strings.
void split(const std::wstring& text, wchar_t separator, bool stop_at_empty, std::vector<std::wstring>& entries) {
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t end = text.find(separator, from);
    if (end == std::wstring::npos) end = text.size();
    if (end > from) {
      entries.push_back(text.substr(from, end - from));
    } else if (stop_at_empty) {
      return;
    }
    from = end + 1;
  }
}

}  // namespace

bool read_allowed_sites(HKEY key, std::vector<std::wstring>& entries) {
  entries.clear();
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  const LONG status = RegQueryValueExW(key, kValueName, nullptr, &type, nullptr, &bytes);
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS || bytes > kLongestValueBytes) return true;
  if (type != REG_SZ && type != REG_MULTI_SZ) return true;

  std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD read = bytes;
  if (RegQueryValueExW(key, kValueName, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &read) != ERROR_SUCCESS ||
      read > bytes || (type != REG_SZ && type != REG_MULTI_SZ)) {
    return true;
  }
  data.resize(read / sizeof(wchar_t));
  if (type == REG_SZ) data = data.c_str();  // a text value ends at its first NUL
  if (type == REG_MULTI_SZ) {
    split(data, L'\0', true, entries);
  } else {
    split(data, kTextSeparator, false, entries);
  }
  return true;
}

bool read_lists_on_path(const std::wstring& record_path, REGSAM view, std::vector<std::vector<std::wstring>>& lists) {
  lists.clear();
  std::size_t end = std::wstring(kRecordRoot).size();
  for (;;) {
    const bool last = end >= record_path.size();
    CRegistryKey key;
    key.Open(HKEY_LOCAL_MACHINE, (last ? record_path : record_path.substr(0, end)).c_str(), KEY_READ | view);
    if (key.handle() == nullptr) return false;
    std::vector<std::wstring> entries;
    if (read_allowed_sites(key.handle(), entries)) lists.push_back(std::move(entries));
    if (last) return true;
    end = record_path.find(L'\\', end + 1);
    if (end == std::wstring::npos) end = record_path.size();
  }
}
