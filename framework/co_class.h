#pragma once
// Ties a class to its class identifier and supplies its creators: the
// cached class factory as class object, and instances stand-alone or as
// the inner part of an aggregate.
#include <windows.h>

#include <memory>
#include <new>

#include "framework/class_factory.h"
#include "framework/object_wrappers.h"

template <class T, const CLSID* pclsid>
class CCoClass {
 public:
  static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }

  static HRESULT WINAPI CreateClassObject(CreatorFn instanceCreator, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    using Factory = CCachedObject<CClassFactory>;
    std::unique_ptr<Factory> factory(new (std::nothrow) Factory());
    if (!factory) return E_OUTOFMEMORY;
    factory->instanceCreator = instanceCreator;
    return hand_out(factory, iid, out);
  }

  // argument: the outer object of an aggregate, or null.
  static HRESULT WINAPI CreateControlInstance(void* argument, REFIID iid, void** out) noexcept {
    return argument == nullptr ? CreatePlainInstance(nullptr, iid, out) : CreateAggregatedInstance(argument, iid, out);
  }

  static HRESULT WINAPI CreatePlainInstance(void* /*outer*/, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CHeapObject<T>* created = nullptr;
    HRESULT hr = CHeapObject<T>::CreateInstance(&created);
    if (FAILED(hr)) return hr;
    std::unique_ptr<CHeapObject<T>> object(created);
    // Reference pairs made while constructing must not destroy the object.
    object->InternalAddRef();
    hr = object->FinalConstruct();
    object->InternalRelease();
    if (FAILED(hr)) return hr;
    return hand_out(object, iid, out);
  }

  static HRESULT WINAPI CreateAggregatedInstance(void* outer, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CAggregatedObject<T>* created = nullptr;
    HRESULT hr = CAggregatedObject<T>::CreateInstance(static_cast<IUnknown*>(outer), &created);
    if (FAILED(hr)) return hr;
    std::unique_ptr<CAggregatedObject<T>> object(created);
    hr = object->contained().FinalConstruct();
    if (FAILED(hr)) return hr;
    return hand_out(object, iid, out);
  }
};
