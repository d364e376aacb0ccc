#pragma once
// The library's type library registered from the built Tessavo1.dll with
// the platform's own calls, and unregistered again by the attributes the
// type library carries, so that nothing of it stays in the registry.
#include <windows.h>

namespace dispatch_test {

class TypeLibraryRegistration {
 public:
  TypeLibraryRegistration() = default;
  // Unregisters when still registered.
  ~TypeLibraryRegistration();
  TypeLibraryRegistration(const TypeLibraryRegistration&) = delete;
  TypeLibraryRegistration& operator=(const TypeLibraryRegistration&) = delete;

  HRESULT Register();
  HRESULT Unregister();

 private:
  bool registered_ = false;
};

// True when this process's view of the registry holds TypeLib\{LIBID} or
// Interface\{IID} of the control's interface.
bool type_library_keys_present();

}  // namespace dispatch_test
