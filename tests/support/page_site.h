#pragma once
// Stand-ins for what a container hands a control: the page's document,
// which answers its "URL" property, and the container's site, which offers
// the page's address in the places a real container keeps it. The test
// owns both and reads their reference counts; neither deletes itself.
#include <windows.h>
#include <oleidl.h>
#include <servprov.h>

#include <string>

namespace testing_support {

class PageDocument : public IOleContainer, public IDispatch {
 public:
  // The identifier the document gives its "URL" property.
  static constexpr DISPID kUrlId = 1;

  explicit PageDocument(std::wstring url) : url_(std::move(url)) {}
  virtual ~PageDocument() = default;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }

  STDMETHOD(ParseDisplayName)(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHOD(EnumObjects)(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
  STDMETHOD(LockContainer)(BOOL) override { return S_OK; }

  STDMETHOD(GetTypeInfoCount)(UINT* count) override;
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override;
  // The whole address, NULs included, as a container's document gives it.
  STDMETHOD(Invoke)(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override;

  LONG refs = 0;

 private:
  std::wstring url_;
};

// A container's site: a client site with a container moniker, a container
// document, or both; and, like the site a script engine gives an object it
// created, services for the document and for the browser around it.
class PageSite : public IOleClientSite, public IServiceProvider {
 public:
  struct Offer {
    bool client_site = false;                  // answers for IOleClientSite
    const wchar_t* moniker = nullptr;          // address of the container moniker
    PageDocument* container = nullptr;
    PageDocument* document_service = nullptr;  // SID_SContainerDispatch
    PageDocument* browser_service = nullptr;   // the top-level browser
  };
  explicit PageSite(const Offer& offer) : offer_(offer) {}
  virtual ~PageSite() = default;
  IUnknown* unknown() { return static_cast<IServiceProvider*>(this); }

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }

  STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
  STDMETHOD(GetMoniker)(DWORD, DWORD which, IMoniker** out) override;
  STDMETHOD(GetContainer)(IOleContainer** out) override;
  STDMETHOD(ShowObject)() override { return S_OK; }
  STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
  STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }

  STDMETHOD(QueryService)(REFGUID service, REFIID iid, void** out) override;

  LONG refs = 0;

 private:
  Offer offer_;
};

}  // namespace testing_support
