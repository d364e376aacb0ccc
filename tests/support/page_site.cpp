/*
 * Test doubles for a control's container. PageDocument answers a dispatch property named URL and
 * also serves as the container. PageSite hands out a container moniker, the container and two
 * services, each only as far as its Offer allows. Reference counts are plain counters the test
 * reads, and Release never deletes.
 */
#include "page_site.h"

#include <docobj.h>
#include <exdisp.h>
#include <shlguid.h>
#include <urlmon.h>

namespace testing_support {

STDMETHODIMP PageDocument::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // IOleContainer derives from IParseDisplayName, so the same base pointer answers both.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
  } else if (IsEqualGUID(iid, IID_IOleContainer) || IsEqualGUID(iid, IID_IParseDisplayName)) {
    *out = static_cast<IOleContainer*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP PageDocument::GetTypeInfoCount(UINT* count) {
  *count = 0;
  return S_OK;
}

STDMETHODIMP PageDocument::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // Accepts one name at a time and compares it without regard to case, so "url" also finds the
  // property.
  if (count != 1 || lstrcmpiW(names[0], L"URL") != 0) return DISP_E_UNKNOWNNAME;
  ids[0] = kUrlId;
  return S_OK;
}

STDMETHODIMP PageDocument::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                  UINT*) {
  if (id != kUrlId || (flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) return DISP_E_MEMBERNOTFOUND;
  V_VT(result) = VT_BSTR;
  // Copies by length, so an address with embedded NULs, such as the three characters a, NUL, b,
  // comes back whole.
  V_BSTR(result) = SysAllocStringLen(url_.data(), static_cast<UINT>(url_.size()));
  return V_BSTR(result) == nullptr ? E_OUTOFMEMORY : S_OK;
}

STDMETHODIMP PageSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // IOleClientSite is offered only when the Offer asks for it; IUnknown always comes back as the
  // service provider.
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IServiceProvider)) {
    *out = static_cast<IServiceProvider*>(this);
  } else if (IsEqualGUID(iid, IID_IOleClientSite) && offer_.client_site) {
    *out = static_cast<IOleClientSite*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP PageSite::GetMoniker(DWORD, DWORD which, IMoniker** out) {
  *out = nullptr;
  if (which != OLEWHICHMK_CONTAINER || offer_.moniker == nullptr) return E_FAIL;
  return CreateURLMonikerEx(nullptr, offer_.moniker, out, URL_MK_UNIFORM);
}

STDMETHODIMP PageSite::GetContainer(IOleContainer** out) {
  *out = nullptr;
  // The document's own QueryInterface adds the reference, so the test sees it in that document's
  // refs.
  if (offer_.container == nullptr) return E_NOINTERFACE;
  return offer_.container->QueryInterface(IID_IOleContainer, reinterpret_cast<void**>(out));
}

STDMETHODIMP PageSite::QueryService(REFGUID service, REFIID iid, void** out) {
  *out = nullptr;
  PageDocument* document = nullptr;
  // The service identifier picks which document to ask, and that document's QueryInterface decides
  // the interface. So a browser service asked for IWebBrowserApp gets E_NOINTERFACE from it.
  if (IsEqualGUID(service, SID_SContainerDispatch)) document = offer_.document_service;
  if (IsEqualGUID(service, SID_SWebBrowserApp) || IsEqualGUID(service, IID_IWebBrowserApp)) {
    document = offer_.browser_service;
  }
  if (document == nullptr) return E_NOINTERFACE;
  return document->QueryInterface(iid, out);
}

}  // namespace testing_support
