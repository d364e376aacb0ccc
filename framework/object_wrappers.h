#pragma once
// The wrappers that give a class its IUnknown: stand-alone (CHeapObject),
// as the inner part of an aggregate (CAggregatedObject holding a
// CContainedObject). Each live wrapper holds one unit of the module lock.
#include <memory>
#include <new>

#include "framework/boundary.h"
#include "framework/module.h"
#include "framework/object_root.h"

// Hands a new object's `iid` face to the caller, who then holds the only
// reference; an object that cannot be handed out is destroyed here.
template <class Object>
HRESULT hand_out(std::unique_ptr<Object>& object, REFIID iid, void** out) noexcept {
  const HRESULT hr = object->QueryInterface(iid, out);
  if (hr == S_OK) {
    object.release();
  } else {
    object.reset();
  }
  return hr;
}

// Stand-alone object: the root word is its reference count.
template <class Base>
class CHeapObject : public Base {
 public:
  CHeapObject() { g_module->Lock(); }
  virtual ~CHeapObject() {
    this->m_dwRef = kDestructionGuard;
    g_module->Unlock();
  }
  CHeapObject(const CHeapObject&) = delete;
  CHeapObject& operator=(const CHeapObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return QueryInterfaceFromMap(static_cast<Base*>(this), Base::GetInterfaceMap(), iid, out);
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }

  // A new object with count 0, or E_OUTOFMEMORY when it cannot be built.
  static HRESULT CreateInstance(CHeapObject** out) noexcept {
    *out = nullptr;
    const HRESULT hr = at_boundary([&] { *out = new CHeapObject(); });
    return SUCCEEDED(hr) ? S_OK : E_OUTOFMEMORY;
  }
};

// The control inside an aggregate: every IUnknown call goes to the outer
// object, except the connection point's own QueryInterface.
template <class Base>
class CContainedObject : public Base {
 public:
  explicit CContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }
  CContainedObject(const CContainedObject&) = delete;
  CContainedObject& operator=(const CContainedObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->OuterQueryInterface(iid, out); }
  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
};

// The aggregate's inner object: its own non-delegating IUnknown and count,
// and the contained control.
template <class Base>
class CAggregatedObject : public IUnknown, public CObjectRoot<typename Base::ThreadModel> {
 public:
  explicit CAggregatedObject(IUnknown* outer) : contained_(outer) { g_module->Lock(); }
  virtual ~CAggregatedObject() {
    this->m_dwRef = kDestructionGuard;
    g_module->Unlock();
  }
  CAggregatedObject(const CAggregatedObject&) = delete;
  CAggregatedObject& operator=(const CAggregatedObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown)) {
      AddRef();
      *out = static_cast<IUnknown*>(this);
      return S_OK;
    }
    return QueryInterfaceFromMap(static_cast<Base*>(&contained_), Base::GetInterfaceMap(), iid, out);
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }

  CContainedObject<Base>& contained() noexcept { return contained_; }

  static HRESULT CreateInstance(IUnknown* outer, CAggregatedObject** out) noexcept {
    *out = nullptr;
    const HRESULT hr = at_boundary([&] { *out = new CAggregatedObject(outer); });
    return SUCCEEDED(hr) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  CContainedObject<Base> contained_;
};
