#pragma once
// Ties a class to its class identifier and supplies its creators: the
// cached class factory as class object, and instances stand-alone or as
// the inner part of an aggregate.
#include <windows.h>

#include "class_factory.h"
#include "com_object.h"

template <class T, const CLSID* pclsid>
class CComCoClass {
 public:
  static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }

  // argument: the instance creator the class factory will call.
  static HRESULT WINAPI CreateClassObject(void* argument, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    using Factory = CComObjectCached<CComClassFactory>;
    Factory* factory = new (std::nothrow) Factory();
    if (factory == nullptr) return E_OUTOFMEMORY;
    factory->instanceCreator = reinterpret_cast<CreatorFn>(argument);
    HRESULT hr = factory->InitObjectLock();
    if (SUCCEEDED(hr)) hr = factory->QueryInterface(iid, out);
    if (hr != S_OK) delete factory;
    return hr;
  }

  // argument: the outer object of an aggregate, or null.
  static HRESULT WINAPI CreateControlInstance(void* argument, REFIID iid, void** out) noexcept {
    return argument == nullptr ? CreatePlainInstance(nullptr, iid, out) : CreateAggregatedInstance(argument, iid, out);
  }

  static HRESULT WINAPI CreatePlainInstance(void* /*outer*/, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CComObject<T>* object = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&object);
    if (FAILED(hr)) return hr;
    // Reference pairs made while constructing must not destroy the object.
    object->InternalAddRef();
    hr = object->FinalConstruct();
    object->InternalRelease();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (hr != S_OK) delete object;
    return hr;
  }

  static HRESULT WINAPI CreateAggregatedInstance(void* outer, REFIID iid, void** out) noexcept {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    CComAggObject<T>* object = nullptr;
    HRESULT hr = CComAggObject<T>::CreateInstance(static_cast<IUnknown*>(outer), &object);
    if (FAILED(hr)) return hr;
    hr = object->contained().FinalConstruct();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (hr != S_OK) delete object;
    return hr;
  }
};
