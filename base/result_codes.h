#pragma once
// Platform status codes to result codes, for every layer above the registry
// and module calls.
#include <windows.h>

// A status of 0 or below is kept; a positive one becomes 0x8007xxxx.
inline HRESULT HResultFromStatus(LONG status) noexcept {
  return status <= 0 ? static_cast<HRESULT>(status)
                     : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(status) & 0xFFFFu));
}

inline HRESULT HResultFromLastError() noexcept { return HResultFromStatus(static_cast<LONG>(GetLastError())); }
