// Entry point of Tessavo1.dll: the module records were built before it
// runs; a record that could not create its lock refuses the load.
#include <windows.h>

#include "framework/module_flags.h"
#include "server/exception_records.h"

BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return initFailed ? FALSE : TRUE;
    case DLL_THREAD_DETACH:
      ReleaseThreadExceptionRecord();
      break;
    case DLL_PROCESS_DETACH:
      ReleaseThreadExceptionRecord();
      ReleaseAllExceptionRecords();
      break;
    default:
      break;
  }
  return TRUE;
}
