#pragma once
// The root of every object: its reference count, or in a contained object
// the outer object's IUnknown, and the threading policy for the count.
#include <windows.h>
#include <unknwn.h>

#include "framework/interface_map.h"

// The count's value while an object is torn down, so that references taken
// and dropped by the teardown itself never bring it back to zero.
constexpr LONG kDestructionGuard = -1073741823;  // 0xC0000001

// Counts are touched by one apartment only: plain arithmetic.
struct CSingleThreadModel {
  static LONG Increment(LONG* p) noexcept { return ++*p; }
  static LONG Decrement(LONG* p) noexcept { return --*p; }
};

// Counts may be touched from any thread.
struct CMultiThreadModel {
  static LONG Increment(LONG* p) noexcept { return InterlockedIncrement(p); }
  static LONG Decrement(LONG* p) noexcept { return InterlockedDecrement(p); }
};

class CObjectRootBase {
 public:
  CObjectRootBase() noexcept { m_dwRef = 0; }

  // Runs once after construction, before the first interface is handed out.
  HRESULT FinalConstruct() { return S_OK; }

  // Used by contained objects: every IUnknown call goes to the outer object.
  ULONG OuterAddRef() { return m_pOuterUnknown->AddRef(); }
  ULONG OuterRelease() { return m_pOuterUnknown->Release(); }
  HRESULT OuterQueryInterface(REFIID iid, void** out) { return m_pOuterUnknown->QueryInterface(iid, out); }

  // One pointer-sized word: the count of a stand-alone object or the outer
  // object of a contained one.
  union {
    LONG m_dwRef;
    IUnknown* m_pOuterUnknown;
  };
};

static_assert(sizeof(CObjectRootBase) == sizeof(void*), "the root word is one pointer-sized word");

template <class ThreadModelT>
class CObjectRoot : public CObjectRootBase {
 public:
  using ThreadModel = ThreadModelT;
  ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
};
