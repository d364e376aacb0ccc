#pragma once
// Where one registration or unregistration works. The export that was
// called decides it once and hands it down to every step, so no step
// guesses from process state.
#include <windows.h>

struct RegistrationScope {
  // The current user's classes instead of the machine's.
  bool perUser = false;
  // Unregistration leaves the keys both registry views share, because the
  // other build of the library is still registered and uses them.
  bool keepSharedKeys = false;
};

// A classes root as a predefined key and the path below it ("" for the
// predefined key itself).
struct ClassesRoot {
  HKEY root;
  const wchar_t* path;
};

// The one place that names the classes root of a scope.
inline ClassesRoot ClassesRootOf(const RegistrationScope& scope) noexcept {
  if (scope.perUser) return {HKEY_CURRENT_USER, L"Software\\Classes"};
  return {HKEY_CLASSES_ROOT, L""};
}
