#pragma once
// A host's view of Tessavo1.dll: the library loaded beside the test
// program, its exports, and small COM objects of the test's own (sinks, an
// outer object, a site) that count what the library does to them.
#include <windows.h>
#include <ocidl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Tessavo1.h"
#include "base/bstr.h"
#include "base/com_ptr.h"
#include "server_library.h"

namespace host {


// A counted reference held by the test.
template <class T>
using Ref = ComPtr<T>;

// An owned BSTR that reads a null string as "<null>", so a test tells it
// from an empty one.
class Text : public Bstr {
 public:
  using Bstr::Bstr;
  std::wstring str() const { return get() == nullptr ? L"<null>" : Bstr::str(); }
};

// The library as a host loads it. Every test using it ends by checking that
// the library may be unloaded, then unloads it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  HRESULT CanUnloadNow() const { return library_->CanUnloadNow(); }
  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
    return library_->GetClassObject(clsid, iid, out);
  }
  // The control's class factory; fails the test when there is none.
  void Factory(Ref<IClassFactory>& factory) const;
  // A stand-alone control through its factory, which is released again.
  void NewControl(Ref<ITessavoCtrl>& control) const;

  std::wstring library_path_;

 private:
  std::optional<testing_support::ServerLibrary> library_;
  bool com_ = false;
};

// A server test that starts with one stand-alone control. A fixture that
// holds more faces resets them in its TearDown before calling this one's.
class ControlTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(NewControl(control_));
  }
  void TearDown() override {
    control_.reset();
    ServerTest::TearDown();
  }

  Ref<ITessavoCtrl> control_;
};

// The reference count an object reports, probed by an AddRef/Release pair.
ULONG RefCount(IUnknown* object);

// An event sink of the test's own: answers _ITessavoCtrlEvents with
// `query_result` (S_OK by default) and records each Invoke.
class Sink : public IDispatch {
 public:
  explicit Sink(HRESULT query_result = S_OK, HRESULT invoke_result = S_OK)
      : query_result_(query_result), invoke_result_(invoke_result) {}
  virtual ~Sink() = default;

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  // The test owns the sink on its stack; it only counts references.
  LONG refs = 0;
  int queries = 0;
  int invokes = 0;

 private:
  HRESULT query_result_;
  HRESULT invoke_result_;
};

// A site of the test's own: answers only IUnknown; counts references.
class Site : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  LONG refs = 0;
};

// The outer object of an aggregate: answers IUnknown itself and hands every
// other request to the inner control.
class Outer : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  LONG refs = 1;
  IUnknown* inner = nullptr;  // the aggregate's own unknown, owned
};

}  // namespace host
