// The exports a host calls to obtain the control and to ask whether the
// library may be unloaded.
#include <windows.h>
#include <objbase.h>

#include "framework/boundary.h"
#include "framework/module.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out) {
  return at_boundary([&] { return FindClassObject(&comModuleRecord, clsid, iid, out); });
}

STDAPI DllCanUnloadNow() { return g_module->GetLockCount() == 0 ? S_OK : S_FALSE; }
