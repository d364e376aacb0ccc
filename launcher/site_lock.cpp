#include "launcher/site_lock.h"

#include <shlwapi.h>
#include <urlmon.h>

#include <cstddef>
#include <new>
#include <utility>

#include "launcher/ascii_case.h"

namespace {

constexpr wchar_t kValueName[] = L"allowed_sites";
constexpr wchar_t kTextSeparator = L';';
// A site list beyond this is no list an installer writes; it names no site.
constexpr DWORD kLongestValueBytes = 64 * 1024;
constexpr DWORD kHttpPort = 80;
constexpr DWORD kHttpsPort = 443;
// What an entry may say in front of its domain to cover every host below it.
constexpr wchar_t kWildcardLabel[] = L"*.";
constexpr wchar_t kSchemeEnd[] = L"://";

// Owns one parsed address. An address the platform had no memory to parse
// is no verdict on the address: that failure leaves as std::bad_alloc.
class Uri {
 public:
  explicit Uri(const std::wstring& text) {
    const HRESULT hr = CreateUri(text.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri_);
    if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
    if (FAILED(hr)) uri_ = nullptr;
  }
  ~Uri() {
    if (uri_ != nullptr) uri_->Release();
  }
  Uri(const Uri&) = delete;
  Uri& operator=(const Uri&) = delete;
  IUri* get() const { return uri_; }

 private:
  IUri* uri_ = nullptr;
};

// One property of a parsed address as text; "" when it has none.
std::wstring text_of(IUri* uri, Uri_PROPERTY property) {
  BSTR value = nullptr;
  std::wstring text;
  if (uri->GetPropertyBSTR(property, &value, 0) == S_OK && value != nullptr) {
    text.assign(value, SysStringLen(value));
  }
  SysFreeString(value);
  return text;
}

// Scheme, host and port of an http or https address, as the parser read it.
struct Origin {
  std::wstring scheme;
  std::wstring host;
  DWORD port = 0;
};

// False for anything but an absolute http or https address with a host.
// `bare` also demands that nothing follows the host and port: no user,
// path, query or fragment.
bool origin_of(const std::wstring& text, bool bare, Origin& origin) {
  const Uri uri(text);
  if (uri.get() == nullptr) return false;
  DWORD scheme = URL_SCHEME_INVALID;
  if (FAILED(uri.get()->GetScheme(&scheme)) || (scheme != URL_SCHEME_HTTP && scheme != URL_SCHEME_HTTPS)) {
    return false;
  }
  origin.scheme = scheme == URL_SCHEME_HTTPS ? L"https" : L"http";
  origin.host = text_of(uri.get(), Uri_PROPERTY_HOST);
  if (origin.host.empty()) return false;
  if (uri.get()->GetPort(&origin.port) != S_OK) origin.port = scheme == URL_SCHEME_HTTPS ? kHttpsPort : kHttpPort;
  if (!bare) return true;
  const std::wstring path = text_of(uri.get(), Uri_PROPERTY_PATH);
  return text_of(uri.get(), Uri_PROPERTY_USER_INFO).empty() && (path.empty() || path == L"/") &&
         text_of(uri.get(), Uri_PROPERTY_QUERY).empty() && text_of(uri.get(), Uri_PROPERTY_FRAGMENT).empty();
}

// An entry's domain part, with the wildcard label taken off when it leads
// the host: "https://*.example.com:8443" gives "https://example.com:8443".
bool strip_wildcard(std::wstring& entry) {
  const std::size_t scheme_end = entry.find(kSchemeEnd);
  if (scheme_end == std::wstring::npos) return false;
  const std::size_t host = scheme_end + (sizeof(kSchemeEnd) / sizeof(wchar_t) - 1);
  if (entry.compare(host, 2, kWildcardLabel) != 0) return false;
  entry.erase(host, 2);
  return true;
}

bool below_domain(const std::wstring& host, const std::wstring& domain) {
  if (host.size() <= domain.size() + 1) return false;
  const std::size_t dot = host.size() - domain.size() - 1;
  return host[dot] == L'.' && same_ignoring_case(host.substr(dot + 1), domain);
}

bool entry_matches(std::wstring entry, const Origin& page) {
  const bool wildcard = strip_wildcard(entry);
  Origin site;
  if (!origin_of(entry, true, site)) return false;
  if (site.scheme != page.scheme || site.port != page.port) return false;
  return wildcard ? below_domain(page.host, site.host) : same_ignoring_case(page.host, site.host);
}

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

bool site_allowed(const std::vector<std::wstring>& entries, const std::wstring& address) {
  Origin page;
  if (!origin_of(address, false, page)) return false;
  for (const std::wstring& entry : entries) {
    if (entry_matches(entry, page)) return true;
  }
  return false;
}

bool placement_allowed(const std::vector<std::wstring>& entries, const Placement& placement) {
  switch (placement.kind) {
    case Placement::Kind::kUnsited:
      return true;
    case Placement::Kind::kAddress:
      return site_allowed(entries, placement.address);
    default:
      return false;
  }
}
