#pragma once
// Safety options a host reads and sets before it lets a page script the
// object. One value of enabled options serves every interface.
#include <objsafe.h>

#include "base/com_ptr.h"

template <class T, DWORD kSupportedSafety>
class IObjectSafetyImpl : public IObjectSafety {
 public:
  STDMETHOD(GetInterfaceSafetyOptions)(REFIID iid, DWORD* supported, DWORD* enabled) override {
    if (supported == nullptr || enabled == nullptr) return E_POINTER;
    // In an aggregate the question leaves the object; the outer object may
    // drop its last reference meanwhile.
    const ComPtr<IUnknown> self(static_cast<IObjectSafety*>(this));
    IUnknown* face = nullptr;
    // Asks the object's identity: in an aggregate, the outer object.
    const HRESULT hr = QueryInterface(iid, reinterpret_cast<void**>(&face));
    if (FAILED(hr)) {
      *supported = 0;
      *enabled = 0;
      return hr;
    }
    face->Release();
    *supported = kSupportedSafety;
    *enabled = SafetyChangePermitted() ? currentSafety : 0;
    return hr;
  }

  STDMETHOD(SetInterfaceSafetyOptions)(REFIID iid, DWORD mask, DWORD enabled) override {
    const ComPtr<IUnknown> self(static_cast<IObjectSafety*>(this));
    IUnknown* face = nullptr;
    if (FAILED(QueryInterface(iid, reinterpret_cast<void**>(&face)))) return E_NOINTERFACE;
    face->Release();
    if ((mask & ~kSupportedSafety) != 0) return E_FAIL;
    const DWORD wanted = (enabled & mask) | (currentSafety & ~mask);
    if (wanted == currentSafety) return S_OK;
    if (!SafetyChangePermitted()) return E_ACCESSDENIED;
    currentSafety = wanted;
    return S_OK;
  }

  // Whether the enabled options may be reported and changed.
  virtual bool SafetyChangePermitted() { return true; }

  DWORD currentSafety = 0;
};
