#pragma once
// The automation face: a dual interface whose IDispatch half is served
// from the registered type library through one type-information holder
// shared by every object of the class. The class itself has no dispatch
// table: name lookup and invocation are the platform's.
#include <oaidl.h>

#include "framework/type_info_holder.h"

template <class T, const IID* piid, const GUID* plibid, WORD wMajor = 1, WORD wMinor = 0,
          class tihclass = CTypeInfoHolder>
class IDispatchImpl : public T {
 public:
  STDMETHOD(GetTypeInfoCount)(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }

  STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** out) override {
    // The index is judged before the out pointer.
    if (index != 0) return DISP_E_BADINDEX;
    return tih.GetTypeInfo(locale, out);
  }

  // The interface id is not examined; the locale only selects the library.
  STDMETHOD(GetIDsOfNames)(REFIID /*iid*/, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return tih.GetIDsOfNames(names, count, locale, ids);
  }

  STDMETHOD(Invoke)(DISPID member, REFIID /*iid*/, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override {
    return tih.Invoke(static_cast<T*>(this), member, locale, flags, params, result, exception, arg_error);
  }

  // Shared by every object with this face; emptied when the module unloads.
  static tihclass tih;
};

template <class T, const IID* piid, const GUID* plibid, WORD wMajor, WORD wMinor, class tihclass>
tihclass IDispatchImpl<T, piid, plibid, wMajor, wMinor, tihclass>::tih = {piid, plibid, wMajor, wMinor,
                                                                          {nullptr}, {nullptr}, 0};
