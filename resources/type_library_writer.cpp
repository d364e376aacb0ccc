// Build tool: writes a type library anew with the platform's own writer
// (CreateTypeLib2), taking every description from a library that widl
// compiled, in the order given on the command line. widl lays a library out
// in the order of the definitions it needs, and only one of those orders
// gives sound references to the imported IDispatch; the platform's writer
// keeps any order with sound references.
//
// usage: type_library_writer SOURCE.tlb TARGET.tlb NAME...
//   every type of SOURCE named once, in the order TARGET is to hold them
//
// Members whose types refer to user-defined types are not carried over:
// the tool refuses them instead of writing a wrong reference.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/com_ptr.h"

namespace {

// A failed step: what was being done and the platform's answer.
struct Failure {
  std::wstring what;
  HRESULT hr;
};

void check(HRESULT hr, const std::wstring& what) {
  if (FAILED(hr)) throw Failure{what, hr};
}

class Bstr {
 public:
  Bstr() = default;
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }
  BSTR* put() { return &s_; }
  BSTR get() const { return s_; }
  std::wstring str() const { return s_ == nullptr ? std::wstring() : std::wstring(s_, SysStringLen(s_)); }

 private:
  BSTR s_ = nullptr;
};

// The documentation of one type (index) or of the library itself (-1).
struct Documentation {
  Bstr name, doc, help_file;
  DWORD help_context = 0;
};

void read_documentation(ITypeLib* library, INT index, Documentation& out) {
  check(library->GetDocumentation(index, out.name.put(), out.doc.put(), &out.help_context, out.help_file.put()),
        L"reading documentation");
}

// TYPEATTR, FUNCDESC and VARDESC handed back to their type information.
template <class T, void (STDMETHODCALLTYPE ITypeInfo::*Release)(T*)>
class Described {
 public:
  explicit Described(ITypeInfo* info) : info_(info) {}
  Described(const Described&) = delete;
  Described& operator=(const Described&) = delete;
  ~Described() {
    if (p_ != nullptr) (info_->*Release)(p_);
  }
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  ITypeInfo* info_;
  T* p_ = nullptr;
};
using TypeAttr = Described<TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDesc = Described<FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;
using VarDesc = Described<VARDESC, &ITypeInfo::ReleaseVarDesc>;

bool refers_to_user_type(const TYPEDESC& type) {
  if (type.vt == VT_USERDEFINED) return true;
  if ((type.vt == VT_PTR || type.vt == VT_SAFEARRAY) && type.lptdesc != nullptr) return refers_to_user_type(*type.lptdesc);
  if (type.vt == VT_CARRAY && type.lpadesc != nullptr) return refers_to_user_type(type.lpadesc->tdescElem);
  return false;
}

struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
};

class Writer {
 public:
  Writer(const std::wstring& source, const std::wstring& target) : target_path_(target) {
    check(LoadTypeLibEx(source.c_str(), REGKIND_NONE, source_.put()), L"loading " + source);
  }

  void Write(const std::vector<std::wstring>& order) {
    if (order.size() != source_->GetTypeInfoCount()) throw Failure{L"the order names every type once", E_INVALIDARG};
    CreateLibrary();
    // Every type exists before any is filled in, so that a reference may
    // point forward in the order.
    for (const std::wstring& name : order) Create(name);
    for (auto& entry : types_) Fill(entry.source.get(), entry.created.get());
    for (auto& entry : types_) check(entry.created->LayOut(), L"laying out " + entry.name);
    check(target_->SaveAllChanges(), L"saving " + target_path_);
  }

 private:
  struct Entry {
    std::wstring name;
    ComPtr<ITypeInfo> source;
    ComPtr<ICreateTypeInfo> created;
  };

  void CreateLibrary() {
    TLIBATTR* attr = nullptr;
    check(source_->GetLibAttr(&attr), L"reading the library's attributes");
    const TLIBATTR copy = *attr;
    source_->ReleaseTLibAttr(attr);
    check(CreateTypeLib2(copy.syskind, target_path_.c_str(), target_.put()), L"creating " + target_path_);
    Documentation doc;
    read_documentation(source_.get(), -1, doc);
    check(target_->SetName(doc.name.get()), L"naming the library");
    check(target_->SetGuid(copy.guid), L"setting the library's identifier");
    check(target_->SetLcid(copy.lcid), L"setting the library's locale");
    check(target_->SetVersion(copy.wMajorVerNum, copy.wMinorVerNum), L"setting the library's version");
    check(target_->SetLibFlags(copy.wLibFlags & ~LIBFLAG_FHASDISKIMAGE), L"setting the library's flags");
    if (doc.doc.get() != nullptr) check(target_->SetDocString(doc.doc.get()), L"documenting the library");
    if (doc.help_file.get() != nullptr) check(target_->SetHelpFileName(doc.help_file.get()), L"naming the help file");
    check(target_->SetHelpContext(doc.help_context), L"setting the help context");
  }

  // The description to copy: for a dual interface its vtable half, from
  // which the platform derives the dispatch half again.
  ComPtr<ITypeInfo> SourceOf(const std::wstring& name) {
    for (UINT i = 0; i < source_->GetTypeInfoCount(); ++i) {
      Documentation doc;
      read_documentation(source_.get(), static_cast<INT>(i), doc);
      if (doc.name.str() != name) continue;
      ComPtr<ITypeInfo> info;
      check(source_->GetTypeInfo(i, info.put()), L"reading " + name);
      TypeAttr attr(info.get());
      check(info->GetTypeAttr(attr.put()), L"reading the attributes of " + name);
      HREFTYPE vtable = 0;
      if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL) != 0 &&
          SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &vtable))) {
        ComPtr<ITypeInfo> half;
        check(info->GetRefTypeInfo(vtable, half.put()), L"reading the vtable half of " + name);
        return half;
      }
      return info;
    }
    throw Failure{L"no type named " + name + L" in the source", TYPE_E_ELEMENTNOTFOUND};
  }

  void Create(const std::wstring& name) {
    Entry entry{name, SourceOf(name), {}};
    TypeAttr attr(entry.source.get());
    check(entry.source->GetTypeAttr(attr.put()), L"reading the attributes of " + name);
    check(target_->CreateTypeInfo(const_cast<LPOLESTR>(name.c_str()), attr->typekind, entry.created.put()),
          L"creating " + name);
    created_[attr->guid] = types_.size();
    types_.push_back(std::move(entry));
  }

  // The type information a reference of the new library points at: a type
  // of the library itself, or the imported one as it is.
  ComPtr<ITypeInfo> Target(ITypeInfo* referenced) {
    TypeAttr attr(referenced);
    check(referenced->GetTypeAttr(attr.put()), L"reading a referenced type");
    const auto own = created_.find(attr->guid);
    if (own == created_.end()) return ComPtr<ITypeInfo>(referenced);
    ComPtr<ITypeInfo> info;
    check(types_[own->second].created->QueryInterface(IID_ITypeInfo, info.put_void()), L"reading a created type");
    return info;
  }

  void Fill(ITypeInfo* source, ICreateTypeInfo* created) {
    TypeAttr attr(source);
    check(source->GetTypeAttr(attr.put()), L"reading attributes");
    Documentation doc;
    check(source->GetDocumentation(MEMBERID_NIL, doc.name.put(), doc.doc.put(), &doc.help_context, nullptr),
          L"reading documentation");
    const std::wstring name = doc.name.str();
    check(created->SetGuid(attr->guid), L"setting the identifier of " + name);
    check(created->SetVersion(attr->wMajorVerNum, attr->wMinorVerNum), L"setting the version of " + name);
    if (doc.doc.get() != nullptr) check(created->SetDocString(doc.doc.get()), L"documenting " + name);
    check(created->SetHelpContext(doc.help_context), L"setting the help context of " + name);

    for (UINT i = 0; i < attr->cImplTypes; ++i) {
      HREFTYPE source_ref = 0;
      ComPtr<ITypeInfo> referenced;
      check(source->GetRefTypeOfImplType(i, &source_ref), L"reading a base of " + name);
      check(source->GetRefTypeInfo(source_ref, referenced.put()), L"resolving a base of " + name);
      HREFTYPE ref = 0;
      check(created->AddRefTypeInfo(Target(referenced.get()).get(), &ref), L"referring to a base of " + name);
      check(created->AddImplType(i, ref), L"adding a base of " + name);
      INT flags = 0;
      check(source->GetImplTypeFlags(i, &flags), L"reading the flags of a base of " + name);
      if (flags != 0) check(created->SetImplTypeFlags(i, flags), L"setting the flags of a base of " + name);
    }
    check(created->SetTypeFlags(attr->wTypeFlags), L"setting the flags of " + name);

    for (UINT i = 0; i < attr->cFuncs; ++i) CopyFunction(source, created, i, name);
    for (UINT i = 0; i < attr->cVars; ++i) CopyVariable(source, created, i, name);
  }

  static void CopyFunction(ITypeInfo* source, ICreateTypeInfo* created, UINT index, const std::wstring& type) {
    FuncDesc func(source);
    check(source->GetFuncDesc(index, func.put()), L"reading a member of " + type);
    bool user_type = refers_to_user_type(func->elemdescFunc.tdesc);
    for (SHORT p = 0; p < func->cParams; ++p) user_type = user_type || refers_to_user_type(func->lprgelemdescParam[p].tdesc);
    if (user_type) throw Failure{L"a member of " + type + L" uses a user-defined type", E_NOTIMPL};
    check(created->AddFuncDesc(index, func.get()), L"adding a member of " + type);

    // Names are found by member id, which a property's getter and putter
    // share and the getter answers; a putter keeps only its own name, as
    // its value parameter is unnamed.
    BSTR names[64] = {};
    UINT count = 0;
    check(source->GetNames(func->memid, names, 64, &count), L"reading the names of a member of " + type);
    const bool put = (func->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF)) != 0;
    const UINT given = put ? 1 : count;
    const HRESULT hr = created->SetFuncAndParamNames(index, names, given);
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    check(hr, L"naming a member of " + type);
  }

  static void CopyVariable(ITypeInfo* source, ICreateTypeInfo* created, UINT index, const std::wstring& type) {
    VarDesc var(source);
    check(source->GetVarDesc(index, var.put()), L"reading a variable of " + type);
    if (refers_to_user_type(var->elemdescVar.tdesc))
      throw Failure{L"a variable of " + type + L" uses a user-defined type", E_NOTIMPL};
    check(created->AddVarDesc(index, var.get()), L"adding a variable of " + type);
    Bstr name;
    UINT count = 0;
    check(source->GetNames(var->memid, name.put(), 1, &count), L"reading the name of a variable of " + type);
    check(created->SetVarName(index, name.get()), L"naming a variable of " + type);
  }

  std::wstring target_path_;
  ComPtr<ITypeLib> source_;
  ComPtr<ICreateTypeLib2> target_;
  std::vector<Entry> types_;
  std::map<GUID, std::size_t, GuidLess> created_;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fwprintf(stderr, L"usage: type_library_writer SOURCE.tlb TARGET.tlb NAME...\n");
    return 2;
  }
  try {
    Writer writer(argv[1], argv[2]);
    writer.Write(std::vector<std::wstring>(argv + 3, argv + argc));
  } catch (const Failure& failure) {
    std::fwprintf(stderr, L"type_library_writer: %ls failed: 0x%08lX\n", failure.what.c_str(),
                  static_cast<unsigned long>(failure.hr));
    DeleteFileW(argv[2]);
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "type_library_writer: %s\n", e.what());
    DeleteFileW(argv[2]);
    return 1;
  }
  return 0;
}
