#pragma once
// The page addresses every site-lock test runs against one publisher's
// list: which pages may select the record and which may not.
#include <string>
#include <vector>

namespace testing_support {

struct SiteCase {
  const wchar_t* address;
  bool allowed;
};

// The publisher's list: one host, one host on another port, one wildcard.
const std::vector<std::wstring>& site_list();
// The list as one REG_SZ text, entries separated by ';'.
std::wstring site_list_text();
const std::vector<SiteCase>& site_cases();

}  // namespace testing_support
