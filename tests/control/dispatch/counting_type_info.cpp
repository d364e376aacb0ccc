/*
 * Wraps a platform ITypeInfo and forwards each call to it. GetTypeAttr, GetIDsOfNames and Invoke
 * also bump public counters, which a test reads to see which road a request took. Switches set by
 * the test make GetTypeAttr fail with E_OUTOFMEMORY and GetDocumentation fail for chosen ids. The
 * object counts its own references from 1 and deletes itself on the last Release; its destructor
 * then releases the wrapped object.
 */
#include "counting_type_info.h"

namespace dispatch_test {

CountingTypeInfo::CountingTypeInfo(ITypeInfo* real) : real_(real) { real_->AddRef(); }

CountingTypeInfo::~CountingTypeInfo() { real_->Release(); }

STDMETHODIMP CountingTypeInfo::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // Not ITypeInfo2: the holder keeps this object as it is.
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ITypeInfo)) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<ITypeInfo*>(this);
  return S_OK;
}

STDMETHODIMP_(ULONG) CountingTypeInfo::Release() {
  const ULONG count = --refs_;
  if (count == 0) delete this;
  return count;
}

STDMETHODIMP CountingTypeInfo::GetTypeAttr(TYPEATTR** attributes) {
  ++attribute_reads;
  if (fail_attributes) {
    *attributes = nullptr;
    return E_OUTOFMEMORY;
  }
  return real_->GetTypeAttr(attributes);
}

STDMETHODIMP CountingTypeInfo::GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) {
  ++lookups;
  return real_->GetIDsOfNames(names, count, ids);
}

STDMETHODIMP CountingTypeInfo::Invoke(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                                      EXCEPINFO* exception, UINT* arg_error) {
  ++invokes;
  last_instance = instance;
  return real_->Invoke(instance, id, flags, params, result, exception, arg_error);
}

STDMETHODIMP CountingTypeInfo::GetDocumentation(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context, BSTR* help_file) {
  // Returns before the real call, so none of the outputs is written.
  if (unnamed.count(id) != 0) return TYPE_E_ELEMENTNOTFOUND;
  return real_->GetDocumentation(id, name, doc, context, help_file);
}

}  // namespace dispatch_test
