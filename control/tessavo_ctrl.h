#pragma once
// CTessavoCtrl: the scriptable control a page creates. Its automation
// members are thin shells over one Launcher_impl; its other faces are the
// framework's (events, site, safety).
#include <windows.h>

#include <optional>
#include <string>

#include "Tessavo1.h"
#include "control/own_version_cache.h"
#include "framework/co_class.h"
#include "framework/connection_points.h"
#include "framework/dispatch_impl.h"
#include "framework/object_root.h"
#include "framework/object_safety.h"
#include "framework/object_with_site.h"
#include "launcher/launcher_impl.h"

// The control's registry script among the library's "REGISTRY" resources.
constexpr UINT kControlScriptId = 106;

// The connection point of _ITessavoCtrlEvents and the firing of its event.
template <class T>
class CTessavoCtrlEventsProxy : public IConnectionPointImpl<T, &DIID__ITessavoCtrlEvents, CSinkArray> {
 public:
  // Calls OnLauncherReady on every connected sink; the last sink's result.
  // Throws CResultException(E_OUTOFMEMORY) when the argument cannot be copied.
  HRESULT FireOnLauncherReady(BSTR ctrlVer);
};

class CTessavoCtrl : public CObjectRoot<CSingleThreadModel>,
                     public CCoClass<CTessavoCtrl, &CLSID_TessavoCtrl>,
                     public IConnectionPointContainerImpl<CTessavoCtrl>,
                     public CTessavoCtrlEventsProxy<CTessavoCtrl>,
                     public IObjectWithSiteImpl<CTessavoCtrl>,
                     public IObjectSafetyImpl<CTessavoCtrl, INTERFACESAFE_FOR_UNTRUSTED_CALLER |
                                                                INTERFACESAFE_FOR_UNTRUSTED_DATA>,
                     public IDispatchImpl<ITessavoCtrl, &IID_ITessavoCtrl, &LIBID_Tessavo1Lib, 1, 0,
                                          CTypeInfoHolder> {
  using Dispatch =
      IDispatchImpl<ITessavoCtrl, &IID_ITessavoCtrl, &LIBID_Tessavo1Lib, 1, 0, CTypeInfoHolder>;

 public:
  CTessavoCtrl() = default;
  CTessavoCtrl(const CTessavoCtrl&) = delete;
  CTessavoCtrl& operator=(const CTessavoCtrl&) = delete;

  static const InterfaceMapEntry* GetInterfaceMap() noexcept;
  static const ConnectionPointMapEntry* GetConnectionPointMap() noexcept;

  // The control belongs to no component category.
  static const CategoryMapEntry* GetCategoryMap() noexcept { return nullptr; }

  // Announces the library's version to the sinks connected so far (none:
  // nobody holds the object yet).
  HRESULT FinalConstruct();

  // The library's version text, shared by every object of the class.
  static OwnVersionCache ownVersion;

  // IDispatch: the calls pages make most go straight to the member; the
  // rest, and every call before the type information is loaded, go to the
  // platform.
  STDMETHOD(Invoke)(DISPID member, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override;

  // ITessavoCtrl
  STDMETHOD(get_argMode)(BSTR* pVal) override;
  STDMETHOD(put_argMode)(BSTR value) override;
  STDMETHOD(get_argName)(BSTR* pVal) override;
  STDMETHOD(put_argName)(BSTR value) override;
  STDMETHOD(get_argument)(BSTR* pVal) override;
  STDMETHOD(put_argument)(BSTR value) override;
  STDMETHOD(FileExist)(BSTR fileName, LONG* retValue) override;
  STDMETHOD(GetVersion)(BSTR fileName, BSTR* retValue) override;
  STDMETHOD(Init)(BSTR regPath, LONG* retValue) override;
  STDMETHOD(Launch)(LONG* retValue) override;

 private:
  // The launcher core, built on the first call that needs it: a new object
  // costs no more than its own memory until a page uses it. May throw
  // std::bad_alloc.
  Launcher_impl& launcher();
  HRESULT get_field(std::wstring Launcher_impl::*field, BSTR* out) noexcept;
  HRESULT put_field(std::wstring Launcher_impl::*field, BSTR value) noexcept;

  std::optional<Launcher_impl> launcher_;
};
