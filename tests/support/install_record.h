#pragma once
// Install records written for a test under HKLM\SOFTWARE\Quendalor, in the
// test process's own registry view, and removed again when the test ends.
#include <windows.h>

#include <string>
#include <vector>

namespace testing_support {

struct RecordValue {
  std::wstring name;
  std::wstring text;
};

class InstallRecord {
 public:
  // A record with a name unique to this process, holding `values` as REG_SZ.
  // An empty `leaf` puts the values directly into SOFTWARE\Quendalor.
  explicit InstallRecord(const std::vector<RecordValue>& values = {});
  InstallRecord(std::wstring leaf, const std::vector<RecordValue>& values);
  ~InstallRecord();
  InstallRecord(const InstallRecord&) = delete;
  InstallRecord& operator=(const InstallRecord&) = delete;

  // The name a page passes to Init.
  const std::wstring& name() const { return leaf_; }

  void set_string(const std::wstring& value, const std::wstring& text, DWORD type = REG_SZ);
  // Stores exactly `bytes` with `type`, for values no well-behaved writer makes.
  void set_raw(const std::wstring& value, DWORD type, const std::vector<BYTE>& bytes);

  static std::wstring unique_name();

 private:
  std::wstring leaf_;
  HKEY key_ = nullptr;
  bool created_root_ = false;
  std::vector<std::wstring> written_;  // values written into an existing root
};

// True when HKLM\SOFTWARE\Quendalor exists in this process's view.
bool record_root_exists();

}  // namespace testing_support
