#include "launcher/link_address.h"

#include <urlmon.h>

#include <string_view>
#include <utility>

#include "launcher/ascii_case.h"
#include "launcher/parsed_address.h"

namespace {

constexpr std::wstring_view kScheme = L"tessavo";
constexpr std::wstring_view kHost = L"launch";
// Everything before the path, in the letter case pages usually write.
constexpr std::wstring_view kSchemeAndHost = L"tessavo://launch";
constexpr std::wstring_view kArgumentQuery = L"?argument=";

bool has_part(IUri* uri, Uri_PROPERTY property) {
  BOOL present = FALSE;
  return SUCCEEDED(uri->HasProperty(property, &present)) && present;
}

// Printable ASCII that a link may carry as it is; everything else a page
// must percent-encode, and a quote, a blank or a backslash would let the
// link be split or read in two ways.
bool allowed_in_link(wchar_t c) {
  if (c <= L' ' || c >= 0x7F) return false;
  switch (c) {
    case L'"': case L'\\': case L'<': case L'>': case L'^': case L'`': case L'{': case L'|': case L'}':
      return false;
    default:
      return true;
  }
}

int hex_value(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Control characters, and the invisible ones that turn the direction of
// text around, have no place in a record name or an argument.
bool is_hidden_character(wchar_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// One pass of percent-decoding, then strict UTF-8.
LinkFault decode(std::wstring_view text, std::wstring& decoded) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'%') {
      bytes.push_back(static_cast<char>(text[i]));
      continue;
    }
    if (i + 2 >= text.size()) return LinkFault::kBadEscape;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return LinkFault::kBadEscape;
    bytes.push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  decoded.clear();
  if (bytes.empty()) return LinkFault::kNone;
  const int size = static_cast<int>(bytes.size());
  const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
  if (units <= 0) return LinkFault::kBadEscape;
  decoded.resize(static_cast<std::size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), size, &decoded[0], units) != units) {
    return LinkFault::kBadEscape;
  }
  for (wchar_t c : decoded) {
    if (is_hidden_character(c)) return LinkFault::kBadCharacter;
  }
  return LinkFault::kNone;
}

// A link names one record directly below the vendor's key, by the rules
// Init applies and a little narrower: no sub-records.
bool acceptable_record(const std::wstring& record) {
  return !record.empty() && record.size() <= kLongestRecordName && record.find(L"..") == std::wstring::npos &&
         record.find_first_of(L"/\\") == std::wstring::npos;
}

}  // namespace

LinkFault read_link(const std::wstring& link, LinkRequest& request) {
  if (link.size() > kLongestLink) return LinkFault::kTooLong;
  for (wchar_t c : link) {
    if (!allowed_in_link(c)) return LinkFault::kMalformed;
  }
  // As written: the platform neither decodes nor rewrites what it reads.
  const ComPtr<IUri> parsed =
      parse_address(link, Uri_CREATE_NO_CANONICALIZE | Uri_CREATE_NO_DECODE_EXTRA_INFO);
  if (!parsed) return LinkFault::kMalformed;

  // The parts the platform found, and nothing else.
  if (!same_ignoring_case(address_part(parsed.get(), Uri_PROPERTY_SCHEME_NAME), kScheme) ||
      !same_ignoring_case(address_part(parsed.get(), Uri_PROPERTY_HOST), kHost) ||
      has_part(parsed.get(), Uri_PROPERTY_USER_INFO) || has_part(parsed.get(), Uri_PROPERTY_PORT) ||
      has_part(parsed.get(), Uri_PROPERTY_FRAGMENT) || link.find(L'#') != std::wstring::npos) {
    return LinkFault::kMalformed;
  }
  const std::wstring path = address_part(parsed.get(), Uri_PROPERTY_PATH);
  const std::wstring query = address_part(parsed.get(), Uri_PROPERTY_QUERY);
  // The parser's reading must give back the very text: a link the platform
  // reads differently from its spelling is refused, whichever reading wins.
  const std::wstring_view written(link);
  if (written.size() != kSchemeAndHost.size() + path.size() + query.size() ||
      !same_ignoring_case(written.substr(0, kSchemeAndHost.size()), kSchemeAndHost) ||
      written.substr(kSchemeAndHost.size()) != path + query) {
    return LinkFault::kMalformed;
  }
  // One path segment after the leading slash: the record.
  if (path.empty() || path[0] != L'/' || path.find(L'/', 1) != std::wstring::npos) return LinkFault::kMalformed;
  const std::wstring_view record_text = std::wstring_view(path).substr(1);

  LinkRequest result;
  if (!query.empty()) {
    if (query.compare(0, kArgumentQuery.size(), kArgumentQuery) != 0) return LinkFault::kMalformed;
    const std::wstring_view value = std::wstring_view(query).substr(kArgumentQuery.size());
    // One argument, nothing beside it: a second '&' or '=' would be another parameter.
    if (value.empty() || value.find_first_of(L"&=?") != std::wstring_view::npos) return LinkFault::kMalformed;
    const LinkFault fault = decode(value, result.argument);
    if (fault != LinkFault::kNone) return fault;
    if (result.argument.empty()) return LinkFault::kMalformed;
    result.has_argument = true;
  }
  const LinkFault fault = decode(record_text, result.record);
  if (fault != LinkFault::kNone) return fault;
  if (!acceptable_record(result.record)) return LinkFault::kBadRecordName;
  request = std::move(result);
  return LinkFault::kNone;
}
