#include "control/tessavo_ctrl.h"

#include <optional>
#include <string>
#include <utility>

#include "control/automation_strings.h"
#include "control/direct_invoke.h"
#include "control/launcher_call.h"
#include "control/page_placement.h"
#include "launcher/version_strings.h"
#include "resources/dispatch_ids.h"

namespace {

constexpr LCID kUserDefaultLocale = 0x400;

}  // namespace

template <class T>
HRESULT CTessavoCtrlEventsProxy<T>::FireOnLauncherReady(BSTR ctrlVer) {
  HRESULT result = S_OK;
  // Sinks may advise or unadvise while being called: the bound is fixed
  // here and every slot is read again with its bounds checked.
  const int slots = this->m_vec.SlotCount();
  for (int i = 0; i < slots; ++i) {
    IUnknown* slot = this->m_vec.SinkAt(i);
    if (slot == nullptr) continue;
    const ComPtr<IUnknown> sink(slot);

    ScopedVariant argument;
    V_VT(argument.get()) = VT_BSTR;
    V_BSTR(argument.get()) = SysAllocString(ctrlVer);
    if (V_BSTR(argument.get()) == nullptr && ctrlVer != nullptr) ThrowResult(E_OUTOFMEMORY);

    DISPPARAMS params = {argument.get(), nullptr, 1, 0};
    ScopedVariant ignored;
    // The sink was obtained for the event dispinterface, so it is an IDispatch.
    result = reinterpret_cast<IDispatch*>(sink.get())
                 ->Invoke(DISPID_TESSAVO_ONLAUNCHERREADY, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, &params,
                          ignored.get(), nullptr, nullptr);
  }
  return result;
}

template HRESULT CTessavoCtrlEventsProxy<CTessavoCtrl>::FireOnLauncherReady(BSTR ctrlVer);

const InterfaceMapEntry* CTessavoCtrl::GetInterfaceMap() noexcept {
  // The first row's face is the object's identity.
  static constexpr InterfaceMapEntry map[] = {
      {&IID_ITessavoCtrl, &face_of<CTessavoCtrl, ITessavoCtrl>},
      {&IID_IDispatch, &face_of<CTessavoCtrl, IDispatch>},
      {&IID_IConnectionPointContainer, &face_of<CTessavoCtrl, IConnectionPointContainer>},
      {&IID_IObjectWithSite, &face_of<CTessavoCtrl, IObjectWithSite>},
      {&IID_IObjectSafety, &face_of<CTessavoCtrl, IObjectSafety>},
      {nullptr, nullptr},
  };
  return map;
}

const ConnectionPointMapEntry* CTessavoCtrl::GetConnectionPointMap() noexcept {
  static constexpr ConnectionPointMapEntry map[] = {
      {&connection_point_of<CTessavoCtrl, CTessavoCtrlEventsProxy<CTessavoCtrl>>},
      {nullptr},
  };
  return map;
}

OwnVersionCache CTessavoCtrl::ownVersion = {&own_version, {nullptr}};

HRESULT CTessavoCtrl::FinalConstruct() {
  // A new object has no sinks yet: reading the version file for nobody
  // would be the dearest part of a creation.
  bool any_sink = false;
  for (int i = 0; i < m_vec.SlotCount() && !any_sink; ++i) any_sink = m_vec.SinkAt(i) != nullptr;
  if (!any_sink) return S_OK;
  BSTR version = nullptr;
  const HRESULT hr = ownVersion.Get(&version);
  if (FAILED(hr)) return hr;
  return at_boundary([&] { FireOnLauncherReady(version); });
}

STDMETHODIMP CTessavoCtrl::Invoke(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  // Converting arguments and the members themselves call page objects,
  // which may drop the page's last reference on the control.
  const ComPtr<IUnknown> self(static_cast<ITessavoCtrl*>(this));
  if (member != kInit) return dispatch(member, iid, locale, flags, params, result, exception, arg_error);

  std::optional<Placement> taken;
  const HRESULT hr = at_boundary([&] { taken = current_placement(); });
  if (FAILED(hr)) return hr;
  std::optional<Placement> outer = std::exchange(call_placement_, std::move(taken));
  const HRESULT answer = dispatch(member, iid, locale, flags, params, result, exception, arg_error);
  call_placement_ = std::move(outer);
  return answer;
}

HRESULT CTessavoCtrl::dispatch(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                               VARIANT* result, EXCEPINFO* exception, UINT* arg_error) {
  if (ITypeInfo* info = tih.Loaded()) {
    HRESULT hr = S_OK;
    if (DirectInvoke(*this, *info, member, flags, params, result, exception, arg_error, hr)) return hr;
  }
  return Dispatch::Invoke(member, iid, locale, flags, params, result, exception, arg_error);
}

Placement CTessavoCtrl::current_placement() {
  if (call_placement_) return *call_placement_;
  // The site's answers may unsite the control and free the site.
  const ComPtr<IUnknown> held(site);
  return placement_of(held.get(), everSited);
}

Launcher_impl& CTessavoCtrl::launcher() {
  if (!launcher_) launcher_.emplace();
  return *launcher_;
}

HRESULT CTessavoCtrl::get_field(std::wstring Launcher_impl::*field, BSTR* out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  return at_boundary([&] { *out = Bstr(launcher().*field).detach(); });
}

HRESULT CTessavoCtrl::put_field(std::wstring Launcher_impl::*field, BSTR value) noexcept {
  return at_boundary([&] { launcher().*field = from_bstr(value); });
}

STDMETHODIMP CTessavoCtrl::get_argMode(BSTR* pVal) { return get_field(&Launcher_impl::arg_mode, pVal); }
STDMETHODIMP CTessavoCtrl::put_argMode(BSTR value) { return put_field(&Launcher_impl::arg_mode, value); }
STDMETHODIMP CTessavoCtrl::get_argName(BSTR* pVal) { return get_field(&Launcher_impl::arg_name, pVal); }
STDMETHODIMP CTessavoCtrl::put_argName(BSTR value) { return put_field(&Launcher_impl::arg_name, value); }
STDMETHODIMP CTessavoCtrl::get_argument(BSTR* pVal) { return get_field(&Launcher_impl::argument, pVal); }
STDMETHODIMP CTessavoCtrl::put_argument(BSTR value) { return put_field(&Launcher_impl::argument, value); }

STDMETHODIMP CTessavoCtrl::FileExist(BSTR fileName, LONG* retValue) {
  if (retValue == nullptr) return E_POINTER;
  *retValue = 0;
  return launcher_call([&] { *retValue = launcher().FileExist(from_bstr(fileName)); });
}

STDMETHODIMP CTessavoCtrl::GetVersion(BSTR fileName, BSTR* retValue) {
  if (retValue == nullptr) return E_POINTER;
  *retValue = nullptr;
  std::wstring text;  // stays empty when the path is refused
  const HRESULT hr = launcher_call([&] { text = launcher().GetVersion(from_bstr(fileName)); });
  if (FAILED(hr)) return hr;
  return at_boundary([&] { *retValue = Bstr(text).detach(); });
}

STDMETHODIMP CTessavoCtrl::Init(BSTR regPath, LONG* retValue) {
  if (retValue == nullptr) return E_POINTER;
  *retValue = 0;
  // The site is called from inside, and may drop the host's last reference.
  const ComPtr<IUnknown> self(static_cast<ITessavoCtrl*>(this));
  return launcher_call([&] { *retValue = launcher().Init(from_bstr(regPath), [this] { return current_placement(); }); });
}

STDMETHODIMP CTessavoCtrl::Launch(LONG* retValue) {
  if (retValue == nullptr) return E_POINTER;
  *retValue = 0;
  // The shell may run a message loop while it starts the program.
  const ComPtr<IUnknown> self(static_cast<ITessavoCtrl*>(this));
  return at_boundary([&] { *retValue = launcher().Launch(); });
}
