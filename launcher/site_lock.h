#pragma once
// The publisher's list of the sites whose pages may select an install
// record (the record's "allowed_sites" value), and the match of a page's
// address against it. Addresses are read by the platform's URL parser only.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Where the control sits, as far as the site lock is concerned.
struct Placement {
  enum class Kind {
    kUnsited,    // no container at all: a local script host, an installer
    kNoAddress,  // a container that names no page
    kAddress,    // a page at `address`
  };
  Kind kind = Kind::kUnsited;
  std::wstring address;
};

// Asked only when a record carries a site list.
using PlacementSource = std::function<Placement()>;

// The record's "allowed_sites" value of an open key: REG_MULTI_SZ, one entry
// a string, or REG_SZ with entries separated by ';'. False when the key has
// no such value; a value of any other type, or an empty one, is present but
// names no site.
bool read_allowed_sites(HKEY key, std::vector<std::wstring>& entries);

// True when `address` is an http or https address whose scheme, host
// (without regard to case) and port (the scheme's default when none is
// written) equal one entry's: "https://host", "https://host:port", or
// "https://*.domain" for every host below domain but not domain itself; the
// same with http. Entries of any other form match nothing. Throws
// std::bad_alloc when the platform has no memory to parse an address.
bool site_allowed(const std::vector<std::wstring>& entries, const std::wstring& address);

// Whether a control so placed may select a record with these entries: an
// unsited control may, one without an address may not.
bool placement_allowed(const std::vector<std::wstring>& entries, const Placement& placement);
