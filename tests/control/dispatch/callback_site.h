#pragma once
// A page's client site as a browser builds one, for tests of hosts that
// call back: the site object and its IOleClientSite face count apart, and
// `during` runs inside GetMoniker. Nothing is freed by its owner: a call
// that reaches an object after its last release is counted instead.
#include <windows.h>
#include <oleidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <functional>

namespace dispatch_test {

// Counts references and notes every call that comes after the last release.
class Counted {
 public:
  ULONG add() {
    check();
    return static_cast<ULONG>(++refs);
  }
  ULONG drop() {
    check();
    if (--refs == 0) released = true;
    return static_cast<ULONG>(refs);
  }
  void check() {
    if (released) ++calls_after_release;
  }
  LONG refs = 0;
  bool released = false;
  int calls_after_release = 0;
};

// The moniker names `address` (none for null).
class CallbackSite : public IServiceProvider {
 public:
  explicit CallbackSite(const wchar_t* address) : address_(address) {}
  virtual ~CallbackSite() = default;
  IUnknown* unknown() { return this; }

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    count.check();
    *out = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IServiceProvider)) {
      *out = static_cast<IServiceProvider*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualGUID(iid, IID_IOleClientSite)) {
      *out = &face;
      face.AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return count.add(); }
  STDMETHOD_(ULONG, Release)() override { return count.drop(); }
  STDMETHOD(QueryService)(REFGUID, REFIID, void** out) override {
    count.check();
    *out = nullptr;
    return E_NOINTERFACE;
  }

  class Face : public IOleClientSite {
   public:
    explicit Face(CallbackSite& owner) : owner_(owner) {}
    virtual ~Face() = default;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return owner_.QueryInterface(iid, out); }
    STDMETHOD_(ULONG, AddRef)() override { return count.add(); }
    STDMETHOD_(ULONG, Release)() override { return count.drop(); }
    STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD which, IMoniker** out) override {
      count.check();
      *out = nullptr;
      if (which != OLEWHICHMK_CONTAINER) return E_FAIL;
      if (owner_.during) owner_.during();
      if (owner_.address_ == nullptr) return E_FAIL;
      return CreateURLMonikerEx(nullptr, owner_.address_, out, URL_MK_UNIFORM);
    }
    STDMETHOD(GetContainer)(IOleContainer** out) override {
      count.check();
      *out = nullptr;
      return E_NOINTERFACE;
    }
    STDMETHOD(ShowObject)() override { return S_OK; }
    STDMETHOD(OnShowWindow)(BOOL) override { return S_OK; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
    Counted count;

   private:
    CallbackSite& owner_;
  };

  Counted count;
  Face face{*this};
  std::function<void()> during;

 private:
  const wchar_t* address_;
};

}  // namespace dispatch_test
