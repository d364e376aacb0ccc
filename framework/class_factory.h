#pragma once
// The class object behind DllGetClassObject: a class factory that the
// object map caches for the library's lifetime.
#include <windows.h>
#include <unknwn.h>

#include <new>

#include "framework/interface_map.h"
#include "framework/module.h"
#include "framework/object_root.h"

class CClassFactory : public IClassFactory, public CObjectRoot<CMultiThreadModel> {
 public:
  CClassFactory() noexcept = default;
  CClassFactory(const CClassFactory&) = delete;
  CClassFactory& operator=(const CClassFactory&) = delete;

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr && !IsEqualGUID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    return instanceCreator(outer, iid, out);
  }

  STDMETHOD(LockServer)(BOOL lock) override {
    if (lock) {
      g_module->Lock();
    } else {
      g_module->Unlock();
    }
    return S_OK;
  }

  static const InterfaceMapEntry* GetInterfaceMap() noexcept {
    static constexpr InterfaceMapEntry map[] = {
        {&IID_IClassFactory, &face_of<CClassFactory, IClassFactory>},
        {nullptr, nullptr},
    };
    return map;
  }

  CreatorFn instanceCreator = nullptr;
};

// A class object held by the object map's cache. The cache's own reference
// does not lock the module; every reference beyond it does.
template <class Base>
class CCachedObject : public Base {
 public:
  CCachedObject() noexcept = default;
  virtual ~CCachedObject() { this->m_dwRef = kDestructionGuard; }

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return QueryInterfaceFromMap(static_cast<Base*>(this), Base::GetInterfaceMap(), iid, out);
  }
  STDMETHOD_(ULONG, AddRef)() override {
    const ULONG count = this->InternalAddRef();
    if (count == 2) g_module->Lock();
    return count;
  }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) {
      delete this;
    } else if (count == 1) {
      g_module->Unlock();
    }
    return count;
  }
};
