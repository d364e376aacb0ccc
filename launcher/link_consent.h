#pragma once
// The publisher's consent, written in an install record, to start it from
// web links: "link_launch" (REG_DWORD 1) lets links start the record;
// "link_arguments" (REG_MULTI_SZ) lists the only arguments a link may pass.
#include <windows.h>

#include <string>
#include <vector>

struct LinkConsent {
  bool record_found = false;    // the record's key exists
  bool links_allowed = false;   // link_launch is REG_DWORD 1
  bool site_locked = false;     // the record, or a key above it, names the sites whose pages may select it
  std::vector<std::wstring> arguments;  // link_arguments, empty without one
};

// Reads the consent of the record "SOFTWARE\Quendalor\<record>" under the
// machine's key in `view` (KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for the
// process's own). A link_arguments of another type, or unreadable, lists
// nothing.
LinkConsent read_link_consent(const std::wstring& record, REGSAM view);

// True when a link with this argument (or none) may start the record: it
// consents to links, and a link's argument equals one listed entry exactly.
bool consent_admits(const LinkConsent& consent, bool has_argument, const std::wstring& argument);
