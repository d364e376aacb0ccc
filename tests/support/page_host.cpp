/*
 * Hosts one control the way a browser does for an object element. Embed creates the control,
 * checks that it is marked safe for untrusted callers and data, initialises its state and hands it
 * the client site, recording each answer in the report. Run creates a JScript engine whose script
 * site exposes the control as one named item, then runs the script; errors the engine reports are
 * kept in that script site. Global reads script variables through the engine's dispatch. Close
 * tears down the engine, the site link and the control in that order, and the destructor calls it
 * again.
 */
#include "page_host.h"

#include <objsafe.h>
#include <urlmon.h>

#include <utility>

namespace testing_support {

namespace {

// Reference counting shared by the host's own COM objects, which live on
// the heap and die with their last reference.
class Counted {
 public:
  // Virtual so that delete this in drop destroys the whole derived site, not just its Counted
  // part.
  virtual ~Counted() = default;
  ULONG add() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG drop() {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  // Starts at one for the creator, and drop deletes at zero: for example 1, add to 2, drop to 1,
  // drop to 0 destroys the object.
  LONG refs_ = 1;
};

template <class T>
ComPtr<T> adopt(T* fresh) {
  ComPtr<T> held(fresh);
  fresh->Release();  // the holder keeps the one reference the object was born with
  return held;
}

// Passes the same bits as both mask and value, so only the given option is addressed and it is
// turned on.
HRESULT safe_for(IObjectSafety* safety, REFIID iid, DWORD option) {
  return safety->SetInterfaceSafetyOptions(iid, option, option);
}

}  // namespace

// The container's side of the embedded object. Only the container moniker
// carries meaning: it names the page the object was placed on.
class PageHost::ClientSite : public IOleClientSite, Counted {
 public:
  explicit ClientSite(std::wstring address) : address_(std::move(address)) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IOleClientSite)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IOleClientSite*>(this);
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return add(); }
  STDMETHOD_(ULONG, Release)() override { return drop(); }

  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  // Only the container moniker is given, as a fresh URL moniker built from the page address each
  // time; every other kind answers E_NOTIMPL.
  STDMETHOD(GetMoniker)(DWORD, DWORD which, IMoniker** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (which != OLEWHICHMK_CONTAINER) return E_NOTIMPL;
    return CreateURLMonikerEx(nullptr, address_.c_str(), out, URL_MK_UNIFORM);
  }
  // No container is offered, so a control that asks for one gets E_NOINTERFACE and a null result.
  STDMETHOD(GetContainer)(IOleContainer** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

 private:
  std::wstring address_;
};

// The engine's view of the page: one named item, the control, and a place
// to leave the description of a script error.
class PageHost::ScriptSite : public IActiveScriptSite, Counted {
 public:
  ScriptSite(std::wstring item_name, IUnknown* item) : item_name_(std::move(item_name)), item_(item) {}

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IActiveScriptSite)) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IActiveScriptSite*>(this);
    return S_OK;
  }
  STDMETHOD_(ULONG, AddRef)() override { return add(); }
  STDMETHOD_(ULONG, Release)() override { return drop(); }

  STDMETHOD(GetLCID)(LCID*) override { return E_NOTIMPL; }
  // Both outputs are cleared first so that every failure leaves them null. Only the one item name
  // matches. Type information comes from the control's IProvideClassInfo, and the control itself
  // is handed out with a reference for the caller.
  STDMETHOD(GetItemInfo)(LPCOLESTR name, DWORD mask, IUnknown** unknown, ITypeInfo** type_info) override {
    if (unknown != nullptr) *unknown = nullptr;
    if (type_info != nullptr) *type_info = nullptr;
    if (name == nullptr || item_name_ != name) return TYPE_E_ELEMENTNOTFOUND;
    if ((mask & SCRIPTINFO_ITYPEINFO) != 0) {
      if (type_info == nullptr) return E_POINTER;
      ComPtr<IProvideClassInfo> class_info;
      const HRESULT hr = item_->QueryInterface(IID_IProvideClassInfo, class_info.put_void());
      if (FAILED(hr)) return TYPE_E_ELEMENTNOTFOUND;
      if (FAILED(class_info->GetClassInfo(type_info))) return TYPE_E_ELEMENTNOTFOUND;
    }
    if ((mask & SCRIPTINFO_IUNKNOWN) != 0) {
      if (unknown == nullptr) return E_POINTER;
      *unknown = ComPtr<IUnknown>(item_.get()).detach();
    }
    return S_OK;
  }
  STDMETHOD(GetDocVersionString)(BSTR* out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHOD(OnScriptTerminate)(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
  STDMETHOD(OnStateChange)(SCRIPTSTATE) override { return S_OK; }
  STDMETHOD(OnScriptError)(IActiveScriptError* error) override {
    EXCEPINFO info{};
    DWORD context = 0;
    ULONG line = 0;
    LONG column = 0;
    std::wstring text = L"script error";
    if (error != nullptr && SUCCEEDED(error->GetExceptionInfo(&info)) && info.bstrDescription != nullptr)
      text = info.bstrDescription;
    if (error != nullptr && SUCCEEDED(error->GetSourcePosition(&context, &line, &column)))
      text += L" (line " + std::to_wstring(line + 1) + L")";
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    error_ = text;
    return S_OK;
  }
  STDMETHOD(OnEnterScript)() override { return S_OK; }
  STDMETHOD(OnLeaveScript)() override { return S_OK; }

  const std::wstring& error() const { return error_; }
  // The engine may keep its site past Close; the control must not stay with it.
  void forget_item() { item_.reset(); }

 private:
  std::wstring item_name_;
  ComPtr<IUnknown> item_;
  std::wstring error_;
};

// The client site is made once per host and lives as long as the host, so site_references can
// still be read after Close.
PageHost::PageHost(std::wstring page_address)
    : page_address_(std::move(page_address)), site_(adopt(new ClientSite(page_address_))) {}

PageHost::~PageHost() { Close(); }

IOleClientSite* PageHost::site() const { return site_.get(); }

// Release returns the count after the extra AddRef is undone. With the host and the control each
// holding one reference that count is 2, and the result is 1.
ULONG PageHost::site_references() const {
  site_->AddRef();
  return site_->Release() - 1;  // less the host's own
}

// A function-local empty string backs the answer before any Run, so the returned reference stays
// valid.
const std::wstring& PageHost::error() const {
  static const std::wstring none;
  return script_site_ ? script_site_->error() : none;
}

// Each Embed starts a fresh report. Safety is checked before state, and state is set up before the
// site. Any failure after creation releases the control again, so control() is null unless every
// step passed.
HRESULT PageHost::Embed(REFCLSID clsid) {
  report_ = EmbedReport{};
  report_.created = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, control_.put_void());
  if (FAILED(report_.created)) return report_.created;
  HRESULT hr = CheckSafety();
  if (SUCCEEDED(hr)) hr = InitializeState();
  if (SUCCEEDED(hr)) {
    // A browser prefers the OLE embedding protocol and falls back to the
    // plain site interface; an object with neither simply has no site.
    ComPtr<IOleObject> ole;
    ComPtr<IObjectWithSite> with_site;
    // IOleObject is used when both interfaces are present; site_set stays E_FAIL when the control
    // has neither.
    if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, ole.put_void())))
      hr = report_.site_set = ole->SetClientSite(site_.get());
    else if (SUCCEEDED(control_->QueryInterface(IID_IObjectWithSite, with_site.put_void())))
      hr = report_.site_set = with_site->SetSite(site_.get());
  }
  if (FAILED(hr)) control_.reset();
  return hr;
}

// A page may script only what says it is safe for untrusted callers.
HRESULT PageHost::CheckSafety() {
  // safety_query first holds the QueryInterface answer and is then overwritten by the options
  // query for IID_IDispatch. Every refusal becomes E_ACCESSDENIED, whatever the control itself
  // returned.
  ComPtr<IObjectSafety> safety;
  report_.safety_query = control_->QueryInterface(IID_IObjectSafety, safety.put_void());
  if (FAILED(report_.safety_query)) return E_ACCESSDENIED;
  DWORD enabled = 0;
  report_.safety_query = safety->GetInterfaceSafetyOptions(IID_IDispatch, &report_.safety_supported, &enabled);
  if (FAILED(report_.safety_query) || (report_.safety_supported & INTERFACESAFE_FOR_UNTRUSTED_CALLER) == 0)
    return E_ACCESSDENIED;
  report_.safety_set = safe_for(safety.get(), IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER);
  if (FAILED(report_.safety_set)) return E_ACCESSDENIED;
  // Reads the options back so that safety_enabled shows what the control now reports as on; this
  // result is not checked.
  safety->GetInterfaceSafetyOptions(IID_IDispatch, &report_.safety_supported, &report_.safety_enabled);
  return S_OK;
}

// The page's <param> elements would reach the object through the first
// persistence interface it has, which must then be safe for untrusted
// data. An object with none has no state to load and starts as it is.
HRESULT PageHost::InitializeState() {
  // All three interfaces are probed and recorded even when the first one is found, so each Embed
  // that gets this far reports three entries in this order.
  ComPtr<IPersistPropertyBag> bag;
  report_.persistence.push_back({L"IPersistPropertyBag", control_->QueryInterface(IID_IPersistPropertyBag, bag.put_void())});
  ComPtr<IPersistStreamInit> stream;
  report_.persistence.push_back({L"IPersistStreamInit", control_->QueryInterface(IID_IPersistStreamInit, stream.put_void())});
  ComPtr<IPersistStorage> storage;
  report_.persistence.push_back({L"IPersistStorage", control_->QueryInterface(IID_IPersistStorage, storage.put_void())});
  if (!bag && !stream && !storage) return S_OK;

  // Only the first interface found is initialised, after it is marked safe for untrusted data on
  // that interface. An object that has only IPersistStorage gets E_NOTIMPL.
  ComPtr<IObjectSafety> safety;
  if (FAILED(control_->QueryInterface(IID_IObjectSafety, safety.put_void()))) return E_ACCESSDENIED;
  if (bag) return FAILED(safe_for(safety.get(), IID_IPersistPropertyBag, INTERFACESAFE_FOR_UNTRUSTED_DATA))
                      ? E_ACCESSDENIED : bag->InitNew();
  if (stream) return FAILED(safe_for(safety.get(), IID_IPersistStreamInit, INTERFACESAFE_FOR_UNTRUSTED_DATA))
                         ? E_ACCESSDENIED : stream->InitNew();
  // Storage-based state needs a document the host does not keep.
  return E_NOTIMPL;
}

// One engine per embedding: with no control, or with an engine already present, nothing runs.
// engine_ is kept from creation on, so a second Run before Close answers E_UNEXPECTED.
HRESULT PageHost::Run(const std::wstring& item_name, const std::wstring& script) {
  if (!control_ || engine_) return E_UNEXPECTED;
  CLSID jscript{};
  HRESULT hr = CLSIDFromProgID(L"JScript", &jscript);
  if (SUCCEEDED(hr)) hr = CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IActiveScript), engine_.put_void());
  if (FAILED(hr)) return hr;
  ComPtr<IActiveScriptParse> parse;
  hr = engine_->QueryInterface(__uuidof(IActiveScriptParse), parse.put_void());
  if (FAILED(hr)) return hr;
  // The script site holds its own reference to the control until forget_item.
  script_site_ = adopt(new ScriptSite(item_name, control_.get()));
  // The order is InitNew, then the site, then the named item, so the engine can ask GetItemInfo
  // for the control when the script refers to it.
  if (SUCCEEDED(hr)) hr = parse->InitNew();
  if (SUCCEEDED(hr)) hr = engine_->SetScriptSite(script_site_.get());
  if (SUCCEEDED(hr)) hr = engine_->AddNamedItem(item_name.c_str(), SCRIPTITEM_ISVISIBLE);
  EXCEPINFO exception{};
  if (SUCCEEDED(hr))
    hr = parse->ParseScriptText(script.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr,
                                &exception);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  // Connecting runs the parsed code. Errors arrive through OnScriptError rather than as a failed
  // result, so a recorded error text turns success into E_FAIL.
  if (SUCCEEDED(hr)) hr = engine_->SetScriptState(SCRIPTSTATE_CONNECTED);
  if (SUCCEEDED(hr) && !script_site_->error().empty()) hr = E_FAIL;
  return hr;
}

// value is initialised before any other step. The engine's global dispatch (nullptr item) gives
// the variable's DISPID, and a property get then reads it; an unknown name fails at GetIDsOfNames.
HRESULT PageHost::Global(const std::wstring& name, VARIANT* value) const {
  if (value == nullptr) return E_POINTER;
  VariantInit(value);
  if (!engine_) return E_UNEXPECTED;
  ComPtr<IDispatch> globals;
  HRESULT hr = engine_->GetScriptDispatch(nullptr, globals.put());
  if (FAILED(hr)) return hr;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name.c_str())};
  DISPID id = DISPID_UNKNOWN;
  hr = globals->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none{};
  return globals->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, value, nullptr, nullptr);
}

// Can be called again, since each step acts only on what is still held. The engine is closed
// first, then the script site lets go of the control, then the control's site is cleared through
// the same interface Embed preferred. After that, site_references drops to zero once the control
// has released the site.
void PageHost::Close() {
  if (engine_) {
    engine_->Close();
    engine_.reset();
  }
  if (script_site_) script_site_->forget_item();
  if (control_) {
    ComPtr<IObjectWithSite> with_site;
    ComPtr<IOleObject> ole;
    if (SUCCEEDED(control_->QueryInterface(IID_IOleObject, ole.put_void())))
      ole->SetClientSite(nullptr);
    else if (SUCCEEDED(control_->QueryInterface(IID_IObjectWithSite, with_site.put_void())))
      with_site->SetSite(nullptr);
    control_.reset();
  }
}

}  // namespace testing_support
