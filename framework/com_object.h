#pragma once
// The wrappers that give a class its IUnknown: stand-alone (CComObject),
// as the inner part of an aggregate (CComAggObject holding a
// CComContainedObject). Each live wrapper holds one unit of the module lock.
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
class CComObject : public Base {
 public:
  CComObject() { g_atlModule->Lock(); }
  virtual ~CComObject() {
    this->m_dwRef = kDestructionGuard;
    g_atlModule->Unlock();
  }
  CComObject(const CComObject&) = delete;
  CComObject& operator=(const CComObject&) = delete;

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
  static HRESULT CreateInstance(CComObject** out) noexcept {
    *out = nullptr;
    const HRESULT hr = at_boundary([&] { *out = new CComObject(); });
    return SUCCEEDED(hr) ? S_OK : E_OUTOFMEMORY;
  }
};

// The control inside an aggregate: every IUnknown call goes to the outer
// object, except the connection point's own QueryInterface.
template <class Base>
class CComContainedObject : public Base {
 public:
  explicit CComContainedObject(IUnknown* outer) { this->m_pOuterUnknown = outer; }
  CComContainedObject(const CComContainedObject&) = delete;
  CComContainedObject& operator=(const CComContainedObject&) = delete;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return this->OuterQueryInterface(iid, out); }
  STDMETHOD_(ULONG, AddRef)() override { return this->OuterAddRef(); }
  STDMETHOD_(ULONG, Release)() override { return this->OuterRelease(); }
};

// The aggregate's inner object: its own non-delegating IUnknown and count,
// and the contained control.
template <class Base>
class CComAggObject : public IUnknown, public CComObjectRootEx<typename Base::ThreadModel> {
 public:
  explicit CComAggObject(IUnknown* outer) : contained_(outer) { g_atlModule->Lock(); }
  virtual ~CComAggObject() {
    this->m_dwRef = kDestructionGuard;
    g_atlModule->Unlock();
  }
  CComAggObject(const CComAggObject&) = delete;
  CComAggObject& operator=(const CComAggObject&) = delete;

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

  CComContainedObject<Base>& contained() noexcept { return contained_; }

  static HRESULT CreateInstance(IUnknown* outer, CComAggObject** out) noexcept {
    *out = nullptr;
    const HRESULT hr = at_boundary([&] { *out = new CComAggObject(outer); });
    return SUCCEEDED(hr) ? S_OK : E_OUTOFMEMORY;
  }

 private:
  CComContainedObject<Base> contained_;
};
