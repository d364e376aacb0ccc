/*
 * Loads Tessavo1.dll for each server test, hands out its class factory and new controls, and
 * implements the counting test objects. SetUp initializes COM, loads the library from the built
 * files, and requires CanUnloadNow to be S_OK. TearDown checks CanUnloadNow again while the
 * library is loaded, then unloads it and uninitializes COM, so a test must release every reference
 * it holds before then. Sink, Site and Outer never free themselves, because the tests own them on
 * the stack.
 */
#include "server_host.h"

#include <algorithm>
#include <vector>

#include "test_files.h"

namespace host {

void ServerTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // Set only after CoInitialize succeeds, so TearDown calls CoUninitialize only to match it.
  com_ = true;
  library_path_ = testing_support::built_file(L"Tessavo1.dll").wstring();
  library_.emplace(library_path_);
  ASSERT_TRUE(library_->loaded()) << "LoadLibrary failed: " << library_->load_error();
  ASSERT_EQ(CanUnloadNow(), S_OK) << "a fresh library holds no lock";
}

void ServerTest::TearDown() {
  if (library_ && library_->loaded()) {
    EXPECT_EQ(CanUnloadNow(), S_OK) << "the test left the library locked";
  }
  library_.reset();
  if (com_) CoUninitialize();
}

void ServerTest::Factory(Ref<IClassFactory>& factory) const {
  ASSERT_EQ(GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void()), S_OK);
  ASSERT_TRUE(factory);
}

void ServerTest::NewControl(Ref<ITessavoCtrl>& control) const {
  Ref<IClassFactory> factory;
  ASSERT_NO_FATAL_FAILURE(Factory(factory));
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITessavoCtrl, control.put_void()), S_OK);
  ASSERT_TRUE(control);
}

// The value Release returns after the extra AddRef is the count the object had before the probe.
ULONG RefCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

STDMETHODIMP Sink::QueryInterface(REFIID iid, void** out) {
  ++queries;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IDispatch) ||
      IsEqualGUID(iid, DIID__ITessavoCtrlEvents)) {
    // Only the events interface takes the configured failure, so a sink can still be reached
    // through IUnknown and IDispatch while refusing events.
    if (IsEqualGUID(iid, DIID__ITessavoCtrlEvents) && query_result_ != S_OK) return query_result_;
    AddRef();
    *out = static_cast<IDispatch*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP Sink::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  ++invokes;
  return invoke_result_;
}

STDMETHODIMP Site::QueryInterface(REFIID iid, void** out) {
  *out = nullptr;
  if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
  AddRef();
  *out = this;
  return S_OK;
}

STDMETHODIMP Outer::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown)) {
    AddRef();
    *out = this;
    return S_OK;
  }
  // Every interface other than IUnknown comes from the inner object; with no inner object the
  // answer is E_NOINTERFACE.
  return inner == nullptr ? E_NOINTERFACE : inner->QueryInterface(iid, out);
}

}  // namespace host
