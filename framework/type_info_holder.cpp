#include "framework/type_info_holder.h"

#include <oleauto.h>

#include <cstring>
#include <new>

#include "base/com_ptr.h"
#include "framework/module.h"

namespace {

constexpr DISPID kNoMemberId = -1;

// Two interface pointers belong to one object when their IUnknowns agree.
// If either cannot say, they are taken as one object.
bool same_object(IUnknown* a, IUnknown* b) noexcept {
  ComPtr<IUnknown> unknown_a;
  ComPtr<IUnknown> unknown_b;
  if (FAILED(a->QueryInterface(IID_IUnknown, unknown_a.put_void()))) return true;
  if (FAILED(b->QueryInterface(IID_IUnknown, unknown_b.put_void()))) return true;
  return unknown_a.get() == unknown_b.get();
}

// The ITypeInfo to keep: that of the object answering ITypeInfo2, when
// the platform hands that out as an object of its own.
ComPtr<ITypeInfo> preferred(const ComPtr<ITypeInfo>& info) noexcept {
  ComPtr<ITypeInfo2> info2;
  if (FAILED(info->QueryInterface(IID_ITypeInfo2, info2.put_void())) || !info2) return info;
  if (same_object(info.get(), info2.get())) return info;
  return ComPtr<ITypeInfo>(info2.get());
}

// The entry for function `index`, or none when it cannot be read.
NameCacheEntry entry_for(ITypeInfo* info, UINT index) noexcept {
  NameCacheEntry entry{nullptr, 0, kNoMemberId};
  FUNCDESC* function = nullptr;
  if (FAILED(info->GetFuncDesc(index, &function))) return entry;
  BSTR name = nullptr;
  if (SUCCEEDED(info->GetDocumentation(function->memid, &name, nullptr, nullptr, nullptr))) {
    entry = {name, static_cast<int>(SysStringLen(name)), function->memid};
  }
  info->ReleaseFuncDesc(function);
  return entry;
}

}  // namespace

HRESULT CTypeInfoHolder::GetTypeInfo(LCID locale, ITypeInfo** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  if (type_info.load(std::memory_order_acquire) == nullptr) hr = LoadTypeInfo(locale);
  ITypeInfo* info = type_info.load(std::memory_order_acquire);
  if (info == nullptr) return hr;
  info->AddRef();
  *out = info;
  return S_OK;
}

HRESULT CTypeInfoHolder::GetIDsOfNames(LPOLESTR* wanted, UINT count, LCID locale, DISPID* ids) noexcept {
  // The platform's lookup reads through both arrays whatever the count.
  if (wanted == nullptr || ids == nullptr) return E_POINTER;
  const HRESULT hr = EnsureTypeInfo(locale);
  ITypeInfo* info = type_info.load(std::memory_order_acquire);
  if (info == nullptr) return hr;

  const NameCacheEntry* cache = names.load(std::memory_order_acquire);
  if (cache != nullptr && count == 1 && wanted[0] != nullptr) {
    const int length = lstrlenW(wanted[0]);
    // From the last entry: a property's put accessor answers before its get.
    // An entry without a name matches nothing, not even an empty name.
    for (int i = name_count - 1; i >= 0; --i) {
      const NameCacheEntry& entry = cache[i];
      if (entry.name != nullptr && entry.length == length &&
          std::memcmp(entry.name, wanted[0], static_cast<size_t>(length) * sizeof(OLECHAR)) == 0) {
        ids[0] = entry.id;
        return S_OK;
      }
    }
  }
  return info->GetIDsOfNames(wanted, count, ids);
}

HRESULT CTypeInfoHolder::Invoke(IDispatch* instance, DISPID member, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* arg_error) noexcept {
  const HRESULT hr = EnsureTypeInfo(locale);
  ITypeInfo* info = type_info.load(std::memory_order_acquire);
  if (info == nullptr) return hr;
  return info->Invoke(instance, member, flags, params, result, exception, arg_error);
}

HRESULT CTypeInfoHolder::EnsureTypeInfo(LCID locale) noexcept {
  return Loaded() != nullptr ? S_OK : LoadTypeInfo(locale);
}

HRESULT CTypeInfoHolder::LoadTypeInfo(LCID locale) noexcept {
  if (Loaded() != nullptr) return S_OK;
  CModuleBase::DataLockGuard guard(*g_module);

  HRESULT hr = S_OK;
  if (type_info.load(std::memory_order_relaxed) == nullptr) {
    ComPtr<ITypeLib> library;
    // The library is locale-neutral: every locale's lookup falls back to it.
    hr = LoadRegTypeLib(*libid, major, minor, locale, library.put());
    if (SUCCEEDED(hr)) {
      ComPtr<ITypeInfo> info;
      hr = library->GetTypeInfoOfGuid(*iid, info.put());
      // The holder keeps nothing until the term function that frees it at
      // unload is in place; dataLock is held here and taken again by
      // AddTermFunction.
      if (SUCCEEDED(hr)) {
        hr = g_module->AddTermFunction(&CTypeInfoHolder::ReleaseTypeInfo, reinterpret_cast<DWORD_PTR>(this));
      }
      if (SUCCEEDED(hr)) type_info.store(preferred(info).detach(), std::memory_order_release);
    }
  }

  ITypeInfo* info = type_info.load(std::memory_order_relaxed);
  if (info != nullptr && names.load(std::memory_order_relaxed) == nullptr) hr = BuildNameCache(info);
  return hr;
}

HRESULT CTypeInfoHolder::BuildNameCache(ITypeInfo* info) noexcept {
  TYPEATTR* attributes = nullptr;
  if (FAILED(info->GetTypeAttr(&attributes))) return S_OK;

  const WORD count = attributes->cFuncs;
  NameCacheEntry* cache = nullptr;
  if (count != 0) {
    cache = new (std::nothrow) NameCacheEntry[count];
    if (cache == nullptr) {
      info->ReleaseTypeAttr(attributes);
      return E_OUTOFMEMORY;
    }
    for (UINT i = 0; i < count; ++i) cache[i] = entry_for(info, i);
  }
  name_count = count;
  names.store(cache, std::memory_order_release);
  info->ReleaseTypeAttr(attributes);
  return S_OK;
}

void CTypeInfoHolder::ReleaseTypeInfo(DWORD_PTR argument) noexcept {
  auto* holder = reinterpret_cast<CTypeInfoHolder*>(argument);
  if (ITypeInfo* info = holder->type_info.exchange(nullptr)) info->Release();
  NameCacheEntry* cache = holder->names.exchange(nullptr);
  if (cache != nullptr) {
    for (int i = 0; i < holder->name_count; ++i) SysFreeString(cache[i].name);
    delete[] cache;
  }
  holder->name_count = 0;
}
