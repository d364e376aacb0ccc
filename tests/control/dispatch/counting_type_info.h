#pragma once
// An ITypeInfo of the test's own around the platform's one: forwards every
// call, counts the ones that show which road a request took, records the
// instance Invoke was given, and can be told to fail reading attributes or
// the names of chosen members.
#include <windows.h>
#include <oaidl.h>

#include <set>

namespace dispatch_test {

class CountingTypeInfo : public ITypeInfo {
 public:
  // Holds a reference of its own on `real`. Starts with one reference,
  // the creator's.
  explicit CountingTypeInfo(ITypeInfo* real);

  int lookups = 0;          // GetIDsOfNames
  int invokes = 0;          // Invoke
  int attribute_reads = 0;  // GetTypeAttr
  void* last_instance = nullptr;
  bool fail_attributes = false;
  std::set<MEMBERID> unnamed;  // GetDocumentation fails for these

  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return ++refs_; }
  STDMETHOD_(ULONG, Release)() override;

  STDMETHOD(GetTypeAttr)(TYPEATTR** attributes) override;
  STDMETHOD(GetTypeComp)(ITypeComp** out) override { return real_->GetTypeComp(out); }
  STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** out) override { return real_->GetFuncDesc(index, out); }
  STDMETHOD(GetVarDesc)(UINT index, VARDESC** out) override { return real_->GetVarDesc(index, out); }
  STDMETHOD(GetNames)(MEMBERID id, BSTR* names, UINT max, UINT* count) override {
    return real_->GetNames(id, names, max, count);
  }
  STDMETHOD(GetRefTypeOfImplType)(UINT index, HREFTYPE* out) override {
    return real_->GetRefTypeOfImplType(index, out);
  }
  STDMETHOD(GetImplTypeFlags)(UINT index, INT* flags) override { return real_->GetImplTypeFlags(index, flags); }
  STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) override;
  STDMETHOD(Invoke)(PVOID instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                    EXCEPINFO* exception, UINT* arg_error) override;
  STDMETHOD(GetDocumentation)(MEMBERID id, BSTR* name, BSTR* doc, DWORD* context, BSTR* help_file) override;
  STDMETHOD(GetDllEntry)(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name, WORD* ordinal) override {
    return real_->GetDllEntry(id, kind, dll, name, ordinal);
  }
  STDMETHOD(GetRefTypeInfo)(HREFTYPE type, ITypeInfo** out) override { return real_->GetRefTypeInfo(type, out); }
  STDMETHOD(AddressOfMember)(MEMBERID id, INVOKEKIND kind, PVOID* out) override {
    return real_->AddressOfMember(id, kind, out);
  }
  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, PVOID* out) override {
    return real_->CreateInstance(outer, iid, out);
  }
  STDMETHOD(GetMops)(MEMBERID id, BSTR* mops) override { return real_->GetMops(id, mops); }
  STDMETHOD(GetContainingTypeLib)(ITypeLib** library, UINT* index) override {
    return real_->GetContainingTypeLib(library, index);
  }
  STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attributes) override { real_->ReleaseTypeAttr(attributes); }
  STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* function) override { real_->ReleaseFuncDesc(function); }
  STDMETHOD_(void, ReleaseVarDesc)(VARDESC* variable) override { real_->ReleaseVarDesc(variable); }

 private:
  virtual ~CountingTypeInfo();
  ULONG refs_ = 1;
  ITypeInfo* real_;
};

}  // namespace dispatch_test
