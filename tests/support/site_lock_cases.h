#pragma once
// The page addresses every site-lock test runs against one publisher's
// list: which pages may select the record and which may not.
#include <string>
#include <vector>

#include "install_record.h"

namespace testing_support {

struct SiteCase {
  const wchar_t* address;
  bool allowed;
};

// The publisher's list: one host, one host on another port, one wildcard.
const std::vector<std::wstring>& site_list();
const std::vector<SiteCase>& site_cases();

// Writes `entries` as the record's "allowed_sites": a REG_MULTI_SZ, or one
// REG_SZ text with the entries separated by ';'.
void write_site_list(InstallRecord& rec, bool multi_string, const std::vector<std::wstring>& entries = site_list());

}  // namespace testing_support
