#pragma once
// The IUnknown and IDispatch halves of an object that lives on the stack
// for the length of one call: it counts no references, answers no query and
// has no type information. For stand-ins handed to the platform as the
// object a call is made on.
#include <windows.h>
#include <oaidl.h>

template <class Interface>
class UncountedDispatch : public Interface {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return 1; }
  STDMETHOD_(ULONG, Release)() override { return 1; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};
