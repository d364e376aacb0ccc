#pragma once
// The other registry view of 64-bit Windows (the 64-bit one for a 32-bit
// process, the 32-bit one for a 64-bit process), where the other build of
// this library may be registered too.
#include <windows.h>

#include <string>

#include "framework/module.h"

// True when the other view registers one of the record's classes with an
// in-process server file that exists. Looks where registration writes now:
// the current user's classes after DllInstall("user"), else the machine's.
// Throws std::bad_alloc; callers sit behind the export boundary.
bool OtherViewServesAnyClass(const ComModuleRecord* record);

// The other build's server file found by the same look, or "".
std::wstring OtherViewServer(const ComModuleRecord* record);
