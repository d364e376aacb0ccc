#pragma once
// The library's own version text as the ready event announces it. The
// library's file cannot change while it is loaded, so the text is read from
// the file once per load and kept until the module unloads.
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <string>

// Kept as a constant-initialised static (no constructor runs at load), so it
// is an aggregate: {reader, {nullptr}}.
class OwnVersionCache {
 public:
  // The text, owned by the cache (an empty, non-null string when the library
  // has no version). Reads it on first use; E_OUTOFMEMORY keeps nothing, so
  // the next call reads again.
  HRESULT Get(BSTR* out) noexcept;
  // The module's term function (argument: the cache). A later Get reads again.
  static void Release(DWORD_PTR cache) noexcept;

  // Reads the text from the library's file; may throw std::bad_alloc.
  std::wstring (*read)();
  // Written only under the module's dataLock and cleared only at unload;
  // read without the lock.
  std::atomic<BSTR> text;
};
