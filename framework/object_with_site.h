#pragma once
// Keeps the container (site) that the host hands the object, and whether
// the object ever had one.
#include <ocidl.h>

#include "base/com_ptr.h"

template <class T>
class IObjectWithSiteImpl : public IObjectWithSite {
 public:
  STDMETHOD(SetSite)(IUnknown* new_site) override {
    if (new_site == site.get()) return S_OK;
    // Releasing the old site calls out of the object, and the site may drop
    // the host's last reference on it.
    const ComPtr<IUnknown> self(static_cast<IObjectWithSite*>(this));
    if (new_site != nullptr) everSited = true;
    site = ComPtr<IUnknown>(new_site);
    return S_OK;
  }

  STDMETHOD(GetSite)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (!site) {
      *out = nullptr;
      return E_FAIL;
    }
    // The site's QueryInterface may unsite the object or release it.
    const ComPtr<IUnknown> self(static_cast<IObjectWithSite*>(this));
    const ComPtr<IUnknown> called(site);
    return called->QueryInterface(iid, out);
  }

  ComPtr<IUnknown> site;
  // Once true, never false again: a control taken from its page is not a
  // control that never had one.
  bool everSited = false;
};
