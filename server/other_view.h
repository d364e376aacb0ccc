#pragma once
// The other registry view of 64-bit Windows (the 64-bit one for a 32-bit
// process, the 32-bit one for a 64-bit process), where the other build of
// this library may be registered too.
#include <windows.h>

#include "framework/module.h"
#include "framework/registration_scope.h"

// True when the other view of the scope's classes registers one of the
// record's classes with an in-process server that may be the other build:
// a file that exists, or a server entry that cannot be read or judged
// (keeping shared keys then is the side that breaks nothing).
// Throws std::bad_alloc; callers sit behind the export boundary.
bool OtherViewServesAnyClass(const ComModuleRecord* record, const RegistrationScope& scope);
