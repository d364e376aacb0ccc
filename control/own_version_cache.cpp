/*
 * A double-checked cache: a lock-free acquire load serves every call after the first. A miss takes
 * the module's data lock and checks again, so only one thread reads the file and stores the text.
 */
#include "control/own_version_cache.h"

#include "framework/boundary.h"
#include "framework/module.h"

HRESULT OwnVersionCache::Get(BSTR* out) noexcept {
  *out = text.load(std::memory_order_acquire);
  if (*out != nullptr) return S_OK;

  CModuleBase::DataLockGuard guard(*g_module);
  *out = text.load(std::memory_order_relaxed);
  if (*out != nullptr) return S_OK;
  std::wstring version;
  // The reader may throw; at_boundary turns that into a result code.
  const HRESULT hr = at_boundary([&] { version = read(); });
  if (FAILED(hr)) return hr;
  BSTR kept = SysAllocStringLen(version.data(), static_cast<UINT>(version.size()));
  if (kept == nullptr) return E_OUTOFMEMORY;
  // Kept only when the unload will free it.
  const HRESULT added = g_module->AddTermFunction(&OwnVersionCache::Release, reinterpret_cast<DWORD_PTR>(this));
  if (FAILED(added)) {
    SysFreeString(kept);
    return added;
  }
  // The release store pairs with the acquire load above, so lock-free readers see the finished
  // string.
  text.store(kept, std::memory_order_release);
  *out = kept;
  return S_OK;
}

void OwnVersionCache::Release(DWORD_PTR argument) noexcept {
  auto* cache = reinterpret_cast<OwnVersionCache*>(argument);
  SysFreeString(cache->text.exchange(nullptr));
}
