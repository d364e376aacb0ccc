#pragma once
// Conversions from the registry's and the system's status codes to result
// codes, used by every layer above the key holder.
#include <windows.h>

// A status of 0 or below is kept; a positive one becomes a Win32-facility
// failure code.
inline HRESULT HResultFromStatus(LONG status) {
  return status <= 0 ? static_cast<HRESULT>(status)
                     : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(status) & 0xFFFFu));
}

inline HRESULT HResultFromLastError() { return HResultFromStatus(static_cast<LONG>(GetLastError())); }
