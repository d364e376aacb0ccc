#pragma once
// The built Tessavo1.dll registered machine-wide with the platform's own
// regsvr32 for as long as the object lives, as an installer would do it.
#include <string>

namespace testing_support {

class MachineRegistration {
 public:
  MachineRegistration();
  // Unregisters with regsvr32 /u.
  ~MachineRegistration();
  MachineRegistration(const MachineRegistration&) = delete;
  MachineRegistration& operator=(const MachineRegistration&) = delete;

  bool ok() const { return registered_; }
  const std::wstring& library() const { return library_; }

 private:
  std::wstring library_;
  bool registered_ = false;
};

}  // namespace testing_support
