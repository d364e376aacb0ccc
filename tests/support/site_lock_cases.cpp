/*
 * Supplies one fixed list of allowed sites, a table of page addresses each marked with whether
 * that list should admit it, and a writer that stores a list as an InstallRecord's "allowed_sites"
 * value. The list and the table are function-local statics, built on first use and handed out by
 * reference, so every test reads the same objects. The table's expectations hold only against
 * site_list's three entries, which write_site_list stores when no other entries are given.
 */
#include "site_lock_cases.h"

namespace testing_support {

const std::vector<std::wstring>& site_list() {
  static const std::vector<std::wstring> list = {
      L"https://play.quendalor.example",
      L"http://legacy.quendalor.example:8080",
      L"https://*.cdn.quendalor.example",
  };
  return list;
}

void write_site_list(InstallRecord& rec, bool multi_string, const std::vector<std::wstring>& entries) {
  if (!multi_string) {
    std::wstring text;
    // Entries are joined with ';' and with no separator before the first, so three entries a, b
    // and c give "a;b;c".
    for (const std::wstring& entry : entries) text += (text.empty() ? L"" : L";") + entry;
    rec.set_string(L"allowed_sites", text);
    return;
  }
  // Every entry ends in a NUL, the list in one more.
  std::wstring units;
  // Appending L'\0' to a std::wstring adds a real NUL unit that the string's size counts.
  for (const std::wstring& entry : entries) units += entry + L'\0';
  units += L'\0';
  const BYTE* first = reinterpret_cast<const BYTE*>(units.data());
  // The bytes are taken by size, not up to a terminator, so every embedded NUL and the final one
  // reach the record: entries "ab" and "c" give 6 units, which is 12 bytes.
  rec.set_raw(L"allowed_sites", REG_MULTI_SZ, std::vector<BYTE>(first, first + units.size() * sizeof(wchar_t)));
}

const std::vector<SiteCase>& site_cases() {
  // Each address points to a string literal, which lives for the whole program, so the raw pointer
  // in SiteCase stays valid wherever the table is used.
  static const std::vector<SiteCase> cases = {
      {L"https://play.quendalor.example/launch/index.html", true},
      {L"https://play.quendalor.example", true},
      {L"HTTPS://PLAY.Quendalor.EXAMPLE/Launch", true},            // case
      {L"https://play.quendalor.example:443/launch", true},        // the default port written out
      {L"https://play.quendalor.example:8443/launch", false},      // another port
      {L"http://play.quendalor.example/launch", false},            // another scheme
      {L"http://play.quendalor.example:443/", false},
      {L"http://legacy.quendalor.example:8080/old.html", true},
      {L"http://legacy.quendalor.example/old.html", false},        // 80 is not 8080
      {L"https://legacy.quendalor.example:8080/", false},
      {L"https://play.quendalor.example.evil.example/", false},    // suffix host
      {L"https://play.quendalor.example.", false},                 // a trailing dot is another name
      {L"https://p1ay.quendalor.example/", false},                 // look-alike
      {L"https://play-quendalor.example/", false},
      {L"https://xplay.quendalor.example/", false},
      {L"https://play.quendalor.example@evil.example/", false},    // user info in front of the real host
      {L"https://user:pw@play.quendalor.example/", true},          // the host is the allowed one
      {L"https://evil.example/#https://play.quendalor.example", false},  // fragment
      {L"https://evil.example/?https://play.quendalor.example", false},  // query
      {L"https://evil.example/https://play.quendalor.example/", false},  // path
      {L"https://a.cdn.quendalor.example/x.html", true},           // one level below the wildcard
      {L"https://x.y.z.cdn.quendalor.example/", true},             // any depth
      {L"https://A.CDN.Quendalor.Example/", true},
      {L"https://cdn.quendalor.example/", false},                  // the bare wildcard domain
      {L"https://evilcdn.quendalor.example/", false},
      {L"https://a.cdn.quendalor.example.evil.example/", false},
      {L"http://a.cdn.quendalor.example/", false},
      {L"https://a.cdn.quendalor.example:444/", false},
      {L"file:///C:/Games/Quendalor/launch.html", false},
      {L"file://play.quendalor.example/launch.html", false},
      {L"about:blank", false},
      {L"javascript:alert(1)", false},
      {L"ftp://play.quendalor.example/", false},
      {L"play.quendalor.example", false},
      {L"//play.quendalor.example/", false},
      {L"", false},
  };
  return cases;
}

}  // namespace testing_support
