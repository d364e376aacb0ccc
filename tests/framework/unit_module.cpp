// The module object a test program provides in place of the library's, so
// that objects built here lock it. Helpers for the unit tests below the DLL.
#include "unit_module.h"

CModuleBase unitModule;
