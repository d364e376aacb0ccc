#pragma once
// Keeps the container (site) that the host hands the object.
#include <ocidl.h>

#include "framework/com_ptr.h"

template <class T>
class IObjectWithSiteImpl : public IObjectWithSite {
 public:
  STDMETHOD(SetSite)(IUnknown* new_site) override {
    if (new_site != site.get()) site = ComPtr<IUnknown>(new_site);
    return S_OK;
  }

  STDMETHOD(GetSite)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (!site) {
      *out = nullptr;
      return E_FAIL;
    }
    return site->QueryInterface(iid, out);
  }

  ComPtr<IUnknown> site;
};
