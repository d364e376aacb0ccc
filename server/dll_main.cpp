// Entry point of Tessavo1.dll: the module records were built before it
// runs; a record that could not create its lock refuses the load.
#include <windows.h>

#include "framework/module_flags.h"

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH && initFailed) return FALSE;
  return TRUE;
}
