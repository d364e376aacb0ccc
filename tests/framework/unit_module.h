#pragma once
// The test program's own module object (the library's records live only in
// Tessavo1.dll).
#include "framework/module.h"

extern CModuleBase unitModule;
