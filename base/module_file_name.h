#pragma once
// The full file name of a module, read the way registration needs it.
#include <windows.h>

#include "base/result_codes.h"

// The platform's path limit: a module name that fills it is refused.
constexpr DWORD kModulePathUnits = MAX_PATH;

// Reads the name of `module` into `buffer` (at least kModulePathUnits units)
// and its length into `length`. A name that fills the limit fails with
// ERROR_INSUFFICIENT_BUFFER as a result code; a failure that left no error
// code is still a failure (E_FAIL).
inline HRESULT ModuleFileName(HMODULE module, wchar_t* buffer, DWORD* length) noexcept {
  SetLastError(ERROR_SUCCESS);
  *length = GetModuleFileNameW(module, buffer, kModulePathUnits);
  if (*length == 0) {
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
  }
  if (*length == kModulePathUnits) return HResultFromStatus(ERROR_INSUFFICIENT_BUFFER);
  return S_OK;
}
