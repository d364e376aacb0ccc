#include "base/own_module.h"

HMODULE OwnModule() noexcept {
  HMODULE module = nullptr;
  // Asked by an address inside this function, so the answer is whichever
  // module holds this code; no reference is taken.
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&OwnModule), &module)) return nullptr;
  return module;
}
