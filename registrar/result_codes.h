#pragma once
// Status-to-result-code conversions for the script engine's own files. The
// module keeps the library-wide pair in module.h; these stay in their own
// namespace so that the two never meet in one program.
#include <windows.h>

namespace script_engine {

// A status of 0 or below is kept; a positive one becomes 0x8007xxxx.
inline HRESULT HResultFromStatus(LONG status) noexcept {
  return status <= 0 ? static_cast<HRESULT>(status)
                     : static_cast<HRESULT>(0x80070000u | (static_cast<DWORD>(status) & 0xFFFFu));
}

inline HRESULT HResultFromLastError() noexcept { return HResultFromStatus(static_cast<LONG>(GetLastError())); }

}  // namespace script_engine
