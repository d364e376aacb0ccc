#pragma once
// The module this code was linked into: the library when it runs as the
// library, the program when a test links it in.
#include <windows.h>

// Null when the platform cannot tell.
HMODULE OwnModule() noexcept;
