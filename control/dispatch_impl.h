#pragma once
// The automation face: a dual interface whose IDispatch half is served
// from the type library through a shared type-information holder.
#include <oaidl.h>

class CComTypeInfoHolder;

// Dispatch through the type library is not built yet; until it is, the four
// IDispatch operations answer E_NOTIMPL and only the vtable half works.
template <class T, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CComTypeInfoHolder>
class IDispatchImpl : public T {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* /*count*/) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT /*index*/, LCID /*locale*/, ITypeInfo** /*out*/) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID /*iid*/, LPOLESTR* /*names*/, UINT /*count*/, LCID /*locale*/,
                           DISPID* /*ids*/) override {
    return E_NOTIMPL;
  }
  STDMETHOD(Invoke)(DISPID /*member*/, REFIID /*iid*/, LCID /*locale*/, WORD /*flags*/, DISPPARAMS* /*params*/,
                    VARIANT* /*result*/, EXCEPINFO* /*exception*/, UINT* /*arg_error*/) override {
    return E_NOTIMPL;
  }
};
