#pragma once
// The other registry view of 64-bit Windows (the 64-bit one for a 32-bit
// process, the 32-bit one for a 64-bit process), where the other build of
// this library may be registered too.
#include <windows.h>

#include <string>

#include "framework/module.h"
#include "framework/registration_scope.h"

// What the other registry view of the scope's classes says about another
// build of this library. Throws std::bad_alloc; callers sit behind the
// export boundary.
struct OtherViewBuild {
  // One of the record's classes is served there by an in-process server
  // that may be the other build: a file that exists, or a server entry that
  // cannot be read or judged (keeping shared keys then is the side that
  // breaks nothing).
  bool servesAnyClass = false;
  // That build's server file, when it is named and found; else empty.
  std::wstring server;
};
OtherViewBuild FindOtherViewBuild(const ComModuleRecord* record, const RegistrationScope& scope);
