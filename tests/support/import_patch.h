#pragma once
// Points a loaded module's import entries for one function at a stand-in
// while the patch lives, so a test can make the platform fail where the
// module calls it. Only the module's own imports change; the function
// itself, and every other caller of it, stay as they are.
#include <windows.h>

namespace testing_support {

class ImportPatch {
 public:
  // Every import slot of `module` holding the address `original` now holds
  // `standIn`.
  ImportPatch(HMODULE module, const void* original, const void* standIn);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  // How many slots were changed; 0 when the module does not import it.
  int slots() const { return count_; }

 private:
  static constexpr int kMaxSlots = 8;
  void** slots_[kMaxSlots] = {};
  const void* original_;
  int count_ = 0;
};

// The address of `name` in the loaded system library `library`.
const void* ExportOf(const wchar_t* library, const char* name);

}  // namespace testing_support
