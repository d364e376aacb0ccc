#pragma once
// The type information of one dispatch interface, read from the registered
// type library on first use and shared by every object that serves the
// interface, with a cache of member names so that a script's usual
// single-name lookup does not go to the platform each time.
#include <windows.h>
#include <oaidl.h>

#include <atomic>

// One function description of the interface.
struct NameCacheEntry {
  BSTR name;    // owned; none when the member's name could not be read
  int length;   // of `name`, in UTF-16 code units
  DISPID id;    // -1 until filled
};

// Kept as a constant-initialised static (no constructor runs at load), so
// it is an aggregate: {&iid, &libid, major, minor}.
class CTypeInfoHolder {
 public:
  // The interface's type information, with one reference for the caller.
  // Loads it when absent; the name cache is not needed here.
  HRESULT GetTypeInfo(LCID locale, ITypeInfo** out) noexcept;
  // Member ids of `names`: one exactly spelled name from the cache, anything
  // else from the platform's lookup. A null array gives E_POINTER.
  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, LCID locale, DISPID* ids) noexcept;
  // Hands the call to the platform's Invoke on `instance`, the dual face.
  HRESULT Invoke(IDispatch* instance, DISPID member, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* exception, UINT* arg_error) noexcept;

  // The type information once it and the name cache are both loaded, else
  // null; takes no lock and loads nothing.
  ITypeInfo* Loaded() const noexcept {
    ITypeInfo* info = type_info.load(std::memory_order_acquire);
    return info != nullptr && names.load(std::memory_order_acquire) != nullptr ? info : nullptr;
  }
  // S_OK when both the type information and the cache are present, else
  // the result of LoadTypeInfo.
  HRESULT EnsureTypeInfo(LCID locale) noexcept;
  // Loads what is missing under the module's dataLock.
  HRESULT LoadTypeInfo(LCID locale) noexcept;
  // Fills the name cache from `info`. Unreadable attributes leave no cache
  // and S_OK, so that a later call tries again.
  HRESULT BuildNameCache(ITypeInfo* info) noexcept;
  // The module's term function: empties the holder at unload (argument: the
  // holder). A later call loads again.
  static void ReleaseTypeInfo(DWORD_PTR holder) noexcept;

  const GUID* iid;
  const GUID* libid;
  WORD major;
  WORD minor;
  // Written only under dataLock and cleared only at unload; read without
  // the lock, so published with release and read with acquire ordering.
  std::atomic<ITypeInfo*> type_info;
  std::atomic<NameCacheEntry*> names;
  int name_count;
};
