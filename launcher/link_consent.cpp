/*
 * Reads an install record's consent to link starts from the machine's registry in a chosen view,
 * and judges a parsed link against it. read_link_consent opens the record's key, reads the launch
 * flag and the argument list, and checks the site lists on the path down to the record.
 * consent_admits then uses only that result. When the key cannot be opened, every field stays
 * false or empty, so consent_admits refuses.
 */
#include "launcher/link_consent.h"

#include "base/registry_key.h"
#include "launcher/compose_path.h"
#include "launcher/site_list.h"

namespace {

constexpr wchar_t kLinkLaunch[] = L"link_launch";
constexpr wchar_t kLinkArguments[] = L"link_arguments";
// A list beyond this is no list an installer writes; it lists nothing.
constexpr DWORD kLongestListBytes = 64 * 1024;

// Only a four-byte REG_DWORD holding exactly 1 counts; a string "1", a QWORD or a DWORD of 2 all
// read as no consent.
bool reads_one(HKEY key) {
  DWORD type = REG_NONE;
  DWORD value = 0;
  DWORD bytes = sizeof(value);
  return RegQueryValueExW(key, kLinkLaunch, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && bytes == sizeof(value) && value == 1;
}

// The entries up to the first empty one; an unterminated last entry counts.
std::vector<std::wstring> read_list(HKEY key) {
  DWORD type = REG_NONE;
  DWORD bytes = 0;
  // This first call only asks for the size; an empty list, a list over the limit or an odd byte
  // count is refused before any buffer is made.
  if (RegQueryValueExW(key, kLinkArguments, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ || bytes == 0 || bytes > kLongestListBytes || bytes % sizeof(wchar_t) != 0) {
    return {};
  }
  std::wstring data(bytes / sizeof(wchar_t), L'\0');
  if (RegQueryValueExW(key, kLinkArguments, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &bytes) !=
          ERROR_SUCCESS ||
      type != REG_MULTI_SZ) {
    return {};
  }
  // Trims to the bytes the second read actually returned, which may be fewer than the first call
  // reported.
  data.resize(bytes / sizeof(wchar_t));
  std::vector<std::wstring> entries;
  std::size_t from = 0;
  // Example: L"a\0b\0\0" gives {"a","b"}; L"a\0\0b\0" stops at the empty entry and gives {"a"}; an
  // unterminated L"a" gives {"a"}.
  while (from < data.size()) {
    std::size_t end = data.find(L'\0', from);
    if (end == std::wstring::npos) end = data.size();
    if (end == from) break;
    entries.push_back(data.substr(from, end - from));
    from = end + 1;
  }
  return entries;
}

}  // namespace

LinkConsent read_link_consent(const std::wstring& record, REGSAM view) {
  LinkConsent consent;
  const std::wstring path = compose_path(kRecordRoot, record, L"", L"", L"");
  CRegistryKey key;
  key.Open(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ | view);
  if (key.handle() == nullptr) return consent;
  consent.record_found = true;
  consent.links_allowed = reads_one(key.handle());
  std::vector<std::vector<std::wstring>> lists;
  // A key on the way that cannot be opened counts as locked, as does any allowed_sites value
  // found, even an empty one.
  consent.site_locked = !read_lists_on_path(path, view, lists) || !lists.empty();
  consent.arguments = read_list(key.handle());
  return consent;
}

bool consent_admits(const LinkConsent& consent, bool has_argument, const std::wstring& argument) {
  if (!consent.record_found || !consent.links_allowed) return false;
  if (!has_argument) return true;
  for (const std::wstring& entry : consent.arguments) {
    // An exact, case-sensitive match, with no trimming or decoding.
    if (entry == argument) return true;
  }
  return false;
}
