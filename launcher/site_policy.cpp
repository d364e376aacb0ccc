#include "launcher/site_policy.h"

#include <shlwapi.h>
#include <urlmon.h>

#include <cstddef>

#include "launcher/ascii_case.h"
#include "launcher/parsed_address.h"

namespace {

constexpr DWORD kHttpPort = 80;
constexpr DWORD kHttpsPort = 443;
// What an entry may say in front of its domain to cover every host below it.
constexpr wchar_t kWildcardLabel[] = L"*.";
constexpr std::size_t kWildcardLength = 2;
constexpr wchar_t kSchemeEnd[] = L"://";
constexpr std::size_t kSchemeEndLength = 3;

using Origin = SitePolicy::Origin;

// False for anything but an absolute http or https address with a host,
// and for text the parser would only read up to a NUL. `bare` also demands
// that nothing follows the host and port: no user, path, query or fragment.
bool origin_of(const std::wstring& text, bool bare, Origin& origin) {
  if (text.find(L'\0') != std::wstring::npos) return false;
  const ComPtr<IUri> uri = parse_address(text, Uri_CREATE_CANONICALIZE);
  if (uri.get() == nullptr) return false;
  DWORD scheme = URL_SCHEME_INVALID;
  if (FAILED(uri.get()->GetScheme(&scheme)) || (scheme != URL_SCHEME_HTTP && scheme != URL_SCHEME_HTTPS)) {
    return false;
  }
  origin.scheme = scheme == URL_SCHEME_HTTPS ? L"https" : L"http";
  origin.host = address_part(uri.get(), Uri_PROPERTY_HOST);
  if (origin.host.empty() || origin.host.find(L'\0') != std::wstring::npos) return false;
  if (uri.get()->GetPort(&origin.port) != S_OK) origin.port = scheme == URL_SCHEME_HTTPS ? kHttpsPort : kHttpPort;
  if (!bare) return true;
  const std::wstring path = address_part(uri.get(), Uri_PROPERTY_PATH);
  return address_part(uri.get(), Uri_PROPERTY_USER_INFO).empty() && (path.empty() || path == L"/") &&
         address_part(uri.get(), Uri_PROPERTY_QUERY).empty() && address_part(uri.get(), Uri_PROPERTY_FRAGMENT).empty();
}

// An entry's domain part, with the wildcard label taken off when it leads
// the host: "https://*.example.com:8443" gives "https://example.com:8443".
bool strip_wildcard(std::wstring& entry) {
  const std::size_t scheme_end = entry.find(kSchemeEnd);
  if (scheme_end == std::wstring::npos) return false;
  const std::size_t host = scheme_end + kSchemeEndLength;
  if (entry.compare(host, kWildcardLength, kWildcardLabel) != 0) return false;
  entry.erase(host, kWildcardLength);
  return true;
}

bool below_domain(const std::wstring& host, const std::wstring& domain) {
  if (host.size() <= domain.size() + 1) return false;
  const std::size_t dot = host.size() - domain.size() - 1;
  return host[dot] == L'.' && same_ignoring_case(host.substr(dot + 1), domain);
}

}  // namespace

SitePolicy::SitePolicy(const std::vector<std::wstring>& entries) {
  for (std::wstring text : entries) {
    Entry entry;
    entry.wildcard = strip_wildcard(text);
    if (origin_of(text, true, entry.origin)) entries_.push_back(std::move(entry));
  }
}

bool SitePolicy::Admits(const std::wstring& address) const {
  Origin page;
  if (!origin_of(address, false, page)) return false;
  for (const Entry& entry : entries_) {
    if (entry.origin.scheme != page.scheme || entry.origin.port != page.port) continue;
    if (entry.wildcard ? below_domain(page.host, entry.origin.host) : same_ignoring_case(page.host, entry.origin.host)) {
      return true;
    }
  }
  return false;
}
