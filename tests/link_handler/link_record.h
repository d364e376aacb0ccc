#pragma once
// Install records for link tests: written under HKLM\SOFTWARE\Quendalor in
// the 32-bit registry view, where links read them from either build, and
// removed again (with the vendor key, when the record made it).
#include <windows.h>

#include <string>
#include <vector>

namespace link_testing {

class LinkRecord {
 public:
  // A record with a name unique to this process and the three values the
  // launcher needs.
  LinkRecord(const std::wstring& start, const std::wstring& work_path);
  ~LinkRecord();
  LinkRecord(const LinkRecord&) = delete;
  LinkRecord& operator=(const LinkRecord&) = delete;

  const std::wstring& name() const { return name_; }

  void set_string(const wchar_t* value, const std::wstring& text);
  void set_number(const wchar_t* value, DWORD number);
  void set_list(const wchar_t* value, const std::vector<std::wstring>& entries);
  void remove(const wchar_t* value);

 private:
  std::wstring name_;
  HKEY key_ = nullptr;
  bool created_root_ = false;
};

// The vendor key's own "allowed_sites", while the holder lives; a record
// must exist, so that the vendor key does.
class VendorSiteList {
 public:
  explicit VendorSiteList(const std::vector<std::wstring>& sites);
  ~VendorSiteList();
  VendorSiteList(const VendorSiteList&) = delete;
  VendorSiteList& operator=(const VendorSiteList&) = delete;
};

// The record's key below the machine's key.
std::wstring record_key_path(const std::wstring& record);

}  // namespace link_testing
