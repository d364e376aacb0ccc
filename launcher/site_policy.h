#pragma once
// The match of a page's address against a publisher's list of sites, with
// the list's entries parsed once. Addresses are read by the platform's URL
// parser only.
#include <windows.h>

#include <string>
#include <vector>

class SitePolicy {
 public:
  // Entries: "https://host", "https://host:port", or "https://*.domain" for
  // every host below domain but not domain itself; the same with http.
  // Entries of any other form admit nothing. Throws std::bad_alloc when the
  // platform has no memory to parse an entry (so does Admits for the page).
  explicit SitePolicy(const std::vector<std::wstring>& entries);

  // True when `address` is an http or https address whose scheme, host
  // (without regard to case) and port (the scheme's default when none is
  // written) equal one entry's. An address holding a NUL, or one the
  // parser cannot read, is admitted by no list.
  bool Admits(const std::wstring& address) const;

  // Scheme, host and port of an http or https address, as the parser read it.
  struct Origin {
    std::wstring scheme;
    std::wstring host;
    DWORD port = 0;
  };

 private:
  struct Entry {
    Origin origin;
    bool wildcard = false;
  };
  std::vector<Entry> entries_;
};
