#pragma once
// Enumerators over a vector of items (connection points, connections),
// with their copy policies. Each is a CHeapObject around a CEnumerator.
#include <ocidl.h>

#include <memory>
#include <new>

#include "base/com_ptr.h"
#include "framework/interface_map.h"
#include "framework/object_root.h"
#include "framework/object_wrappers.h"

// Who owns the item vector. The value 2 is the ownership bit.
enum EnumeratorFlags : DWORD {
  EnumShare = 0,  // someone else's vector
  EnumOwn = 2,    // ours, with one reference per item
  EnumCopy = 3,   // copied from the caller's items into a vector of ours
};

// Interface pointers: copying adds a reference.
template <class T>
struct CopyInterfacePolicy {
  static void copy(T** to, T* const* from) {
    *to = *from;
    if (*to != nullptr) (*to)->AddRef();
  }
  static void destroy(T** p) {
    if (*p != nullptr) (*p)->Release();
  }
};

// Connection records: copying adds a reference to the sink.
template <class T>
struct CopyConnectionPolicy;

template <>
struct CopyConnectionPolicy<CONNECTDATA> {
  static void copy(CONNECTDATA* to, const CONNECTDATA* from) {
    *to = *from;
    if (to->pUnk != nullptr) to->pUnk->AddRef();
  }
  static void destroy(CONNECTDATA* p) {
    if (p->pUnk != nullptr) p->pUnk->Release();
  }
};

template <class Base, const IID* piid, class T, class Copy>
class CEnumeratorImpl : public Base {
 public:
  CEnumeratorImpl() noexcept = default;
  CEnumeratorImpl(const CEnumeratorImpl&) = delete;
  CEnumeratorImpl& operator=(const CEnumeratorImpl&) = delete;
  virtual ~CEnumeratorImpl() {
    if ((flags_ & EnumOwn) != 0 && begin_ != nullptr) {
      for (T* item = begin_; item != end_; ++item) Copy::destroy(item);
      delete[] begin_;
    }
  }

  STDMETHOD(Next)(ULONG count, T* items, ULONG* fetched) override {
    if (fetched != nullptr) *fetched = 0;
    if (items == nullptr || (count > 1 && fetched == nullptr)) return E_POINTER;
    if (begin_ == nullptr || end_ == nullptr || cursor_ == nullptr) return E_FAIL;
    const ULONG left = static_cast<ULONG>(end_ - cursor_);
    const ULONG n = count < left ? count : left;
    const HRESULT hr = count > left ? S_FALSE : S_OK;
    if (fetched != nullptr) *fetched = n;
    for (ULONG i = 0; i < n; ++i) Copy::copy(&items[i], cursor_++);
    return hr;
  }

  STDMETHOD(Skip)(ULONG count) override {
    const ULONG left = static_cast<ULONG>(end_ - cursor_);
    const ULONG n = count < left ? count : left;
    cursor_ += n;
    return n == count ? S_OK : S_FALSE;
  }

  STDMETHOD(Reset)() override {
    cursor_ = begin_;
    return S_OK;
  }

  STDMETHOD(Clone)(Base** out) override;

  // Sets the items [begin, end). With EnumCopy they are copied into a vector
  // of our own; `owner` is kept alive as long as this enumerator.
  HRESULT SetRange(T* begin, T* end, IUnknown* owner, EnumeratorFlags flags) {
    if (flags == EnumCopy) {
      const std::size_t n = static_cast<std::size_t>(end - begin);
      T* copy = new (std::nothrow) T[n];
      if (copy == nullptr) return E_OUTOFMEMORY;
      for (std::size_t i = 0; i < n; ++i) Copy::copy(&copy[i], &begin[i]);
      begin = copy;
      end = copy + n;
    }
    begin_ = begin;
    end_ = end;
    if (owner != owner_.get()) owner_ = ComPtr<IUnknown>(owner);
    cursor_ = begin_;
    flags_ = flags;
    return S_OK;
  }

 private:
  ComPtr<IUnknown> owner_;
  T* begin_ = nullptr;
  T* end_ = nullptr;
  T* cursor_ = nullptr;
  DWORD flags_ = EnumShare;
};

template <class Base, const IID* piid, class T, class Copy>
class CEnumerator : public CEnumeratorImpl<Base, piid, T, Copy>, public CObjectRoot<CSingleThreadModel> {
 public:
  static const InterfaceMapEntry* GetInterfaceMap() {
    static constexpr InterfaceMapEntry map[] = {
        {piid, &face_of<CEnumerator, Base>},
        {nullptr, nullptr},
    };
    return map;
  }
};

template <class Base, const IID* piid, class T, class Copy>
HRESULT STDMETHODCALLTYPE CEnumeratorImpl<Base, piid, T, Copy>::Clone(Base** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  using Enumerator = CHeapObject<CEnumerator<Base, piid, T, Copy>>;
  Enumerator* created = nullptr;
  HRESULT hr = Enumerator::CreateInstance(&created);
  if (FAILED(hr)) return hr;
  std::unique_ptr<Enumerator> clone(created);
  // A clone shares our vector: it keeps alive whoever keeps the vector alive.
  IUnknown* owner = (flags_ & EnumOwn) != 0 ? static_cast<IUnknown*>(static_cast<Base*>(this)) : owner_.get();
  hr = clone->SetRange(begin_, end_, owner, EnumShare);
  if (FAILED(hr)) return hr;
  static_cast<CEnumeratorImpl*>(clone.get())->cursor_ = cursor_;
  return hand_out(clone, *piid, reinterpret_cast<void**>(out));
}

using CEnumConnectionPoints =
    CEnumerator<IEnumConnectionPoints, &IID_IEnumConnectionPoints, IConnectionPoint*, CopyInterfacePolicy<IConnectionPoint>>;
using CEnumConnections = CEnumerator<IEnumConnections, &IID_IEnumConnections, CONNECTDATA, CopyConnectionPolicy<CONNECTDATA>>;
