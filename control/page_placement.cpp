#include "control/page_placement.h"

#include <docobj.h>
#include <oleidl.h>
#include <servprov.h>

#include <new>
#include <string>

#include "base/com_ptr.h"
#include "base/task_text.h"
#include "control/automation_strings.h"

namespace {

constexpr wchar_t kUrlProperty[] = L"URL";

// A step that ran out of memory says nothing about the page: the failure
// leaves as std::bad_alloc instead of passing for a page without address.
bool failed(HRESULT hr) {
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  return FAILED(hr);
}

// The display name of the client site's container moniker, if it has one.
bool moniker_address(IOleClientSite* client, std::wstring& address) {
  ComPtr<IMoniker> moniker;
  if (FAILED(client->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) || !moniker) {
    return false;
  }
  ComPtr<IBindCtx> context;
  if (failed(CreateBindCtx(0, context.put()))) return false;
  TaskText name;
  if (failed(moniker->GetDisplayName(context.get(), nullptr, name.put())) || name.get() == nullptr) return false;
  address = name.get();
  return true;
}

// A document's "URL" property, read as a property get.
bool url_property(IUnknown* document, std::wstring& address) {
  ComPtr<IDispatch> dispatch;
  if (document == nullptr || FAILED(document->QueryInterface(IID_IDispatch, dispatch.put_void())) || !dispatch) {
    return false;
  }
  std::wstring name = kUrlProperty;
  LPOLESTR names[] = {&name[0]};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return false;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ScopedVariant value;
  if (FAILED(dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value.get(), nullptr,
                              nullptr)) ||
      V_VT(value.get()) != VT_BSTR) {
    return false;
  }
  const BSTR text = V_BSTR(value.get());
  // The whole text: a page address cut at a NUL would be another address.
  address = text == nullptr ? std::wstring() : std::wstring(text, SysStringLen(text));
  return true;
}

bool container_address(IOleClientSite* client, std::wstring& address) {
  ComPtr<IOleContainer> container;
  if (FAILED(client->GetContainer(container.put())) || !container) return false;
  return url_property(container.get(), address);
}

bool service_address(IUnknown* site, std::wstring& address) {
  ComPtr<IServiceProvider> services;
  if (FAILED(site->QueryInterface(IID_IServiceProvider, services.put_void())) || !services) return false;
  ComPtr<IDispatch> document;
  if (FAILED(services->QueryService(SID_SContainerDispatch, IID_IDispatch, document.put_void())) || !document) {
    return false;
  }
  return url_property(document.get(), address);
}

}  // namespace

Placement placement_of(IUnknown* site, bool ever_sited) {
  Placement placement;
  if (site == nullptr) {
    if (ever_sited) placement.kind = Placement::Kind::kNoAddress;
    return placement;
  }
  placement.kind = Placement::Kind::kAddress;

  ComPtr<IOleClientSite> client;
  if (SUCCEEDED(site->QueryInterface(IID_IOleClientSite, client.put_void())) && client) {
    if (moniker_address(client.get(), placement.address) || container_address(client.get(), placement.address)) {
      return placement;
    }
  }
  if (service_address(site, placement.address)) return placement;
  placement.kind = Placement::Kind::kNoAddress;
  placement.address.clear();
  return placement;
}
