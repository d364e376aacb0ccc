#pragma once
// The connection-point container, the connection point over a growable sink
// list, and the list itself.
#include <ocidl.h>
#include <olectl.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <utility>

#include "base/com_ptr.h"
#include "framework/enumerators.h"

// The sinks of one connection point. A sink's cookie is its slot index + 1;
// freed slots are reused lowest first, and the list never shrinks.
class CSinkArray {
 public:
  CSinkArray() noexcept = default;
  CSinkArray(const CSinkArray&) = delete;
  CSinkArray& operator=(const CSinkArray&) = delete;
  ~CSinkArray() {
    for (int i = 0; i < count_; ++i) {
      if (slots_[i] != nullptr) slots_[i]->Release();
    }
  }

  // Stores `sink` (keeping the caller's reference); 0 when the list is full
  // or cannot grow.
  DWORD AddSink(IUnknown* sink) noexcept {
    for (int i = 0; i < count_; ++i) {
      if (slots_[i] == nullptr) {
        slots_[i] = sink;
        return static_cast<DWORD>(i) + 1;
      }
    }
    if (count_ > INT_MAX / 2) return 0;
    const int index = count_;
    const int grown = count_ == 0 ? kFirstSlots : count_ * 2;
    std::unique_ptr<IUnknown*[]> bigger(new (std::nothrow) IUnknown*[grown]());
    if (!bigger) return 0;
    std::copy(slots_.get(), slots_.get() + count_, bigger.get());
    slots_ = std::move(bigger);
    count_ = grown;
    slots_[index] = sink;
    return static_cast<DWORD>(index) + 1;
  }

  // Empties the slot of `cookie` without releasing its sink.
  bool RemoveSink(DWORD cookie) noexcept {
    if (cookie == 0 || cookie > static_cast<DWORD>(count_) || slots_[cookie - 1] == nullptr) return false;
    slots_[cookie - 1] = nullptr;
    return true;
  }

  IUnknown* SinkAt(int index) const noexcept { return index >= 0 && index < count_ ? slots_[index] : nullptr; }
  int SlotCount() const noexcept { return count_; }

 private:
  static constexpr int kFirstSlots = 4;
  std::unique_ptr<IUnknown*[]> slots_;
  int count_ = 0;
};

// Declares the connection point's table in the order of IConnectionPoint,
// under a QueryInterface of its own name so that the object wrapper's
// QueryInterface does not override it: the connection point answers only
// for itself, while AddRef and Release are the object's.
template <const IID* piid>
class IConnectionPointLocator {
 public:
  virtual HRESULT STDMETHODCALLTYPE _LocCPQueryInterface(REFIID iid, void** out) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

template <class T, const IID* piid, class CDV = CSinkArray>
class IConnectionPointImpl : public IConnectionPointLocator<piid> {
 public:
  // The face as its clients see it.
  IConnectionPoint* AsConnectionPoint() noexcept {
    return reinterpret_cast<IConnectionPoint*>(static_cast<IConnectionPointLocator<piid>*>(this));
  }

  HRESULT STDMETHODCALLTYPE _LocCPQueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!IsEqualGUID(iid, IID_IConnectionPoint) && !IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
    this->AddRef();
    *out = AsConnectionPoint();
    return S_OK;
  }

  virtual HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* out) {
    if (out == nullptr) return E_POINTER;
    *out = *piid;
    return S_OK;
  }

  virtual HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) {
    IConnectionPointContainer* container = static_cast<T*>(this);
    return container->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(out));
  }

  virtual HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) {
    if (cookie != nullptr) *cookie = 0;
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    IID events;
    GetConnectionInterface(&events);
    // The sink's QueryInterface may call back or drop the last reference on
    // the object; both stay alive until it returns.
    const ComPtr<IUnknown> self(static_cast<IUnknown*>(AsConnectionPoint()));
    const ComPtr<IUnknown> called(sink);
    IUnknown* events_sink = nullptr;
    HRESULT hr = called->QueryInterface(events, reinterpret_cast<void**>(&events_sink));
    if (SUCCEEDED(hr)) {
      *cookie = m_vec.AddSink(events_sink);
      if (*cookie == 0) {
        events_sink->Release();
        hr = CONNECT_E_ADVISELIMIT;
      } else {
        hr = S_OK;
      }
    } else if (hr == E_NOINTERFACE) {
      hr = CONNECT_E_CANNOTCONNECT;
    }
    if (FAILED(hr)) *cookie = 0;
    return hr;
  }

  virtual HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) {
    IUnknown* sink = cookie == 0 ? nullptr : m_vec.SinkAt(static_cast<int>(cookie - 1));
    if (!m_vec.RemoveSink(cookie)) return CONNECT_E_NOCONNECTION;
    // The last release of a sink may call back into the object.
    const ComPtr<IUnknown> self(static_cast<IUnknown*>(AsConnectionPoint()));
    sink->Release();
    return S_OK;
  }

  virtual HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    using Enumerator = CHeapObject<CEnumConnections>;
    Enumerator* created = nullptr;
    if (FAILED(Enumerator::CreateInstance(&created))) return E_OUTOFMEMORY;
    std::unique_ptr<Enumerator> enumerator(created);
    const int slots = m_vec.SlotCount();
    CONNECTDATA* records = new (std::nothrow) CONNECTDATA[slots];
    if (records == nullptr) return E_OUTOFMEMORY;
    CONNECTDATA* end = records;
    for (int i = 0; i < slots; ++i) {
      IUnknown* sink = m_vec.SinkAt(i);
      if (sink == nullptr) continue;
      sink->AddRef();
      end->pUnk = sink;
      end->dwCookie = static_cast<DWORD>(i) + 1;
      ++end;
    }
    // The enumerator now owns the records and their references.
    enumerator->SetRange(records, end, nullptr, EnumOwn);
    return hand_out(enumerator, IID_IEnumConnections, reinterpret_cast<void**>(out));
  }

 protected:
  CDV m_vec;
};

// One row of a class's connection-point map: how to reach a connection
// point of the object. The map ends with a null row.
struct ConnectionPointMapEntry {
  IConnectionPoint* (*point)(void* object);
};

template <class T, class CP>
IConnectionPoint* connection_point_of(void* object) {
  return static_cast<CP*>(static_cast<T*>(object))->AsConnectionPoint();
}

template <class T>
class IConnectionPointContainerImpl : public IConnectionPointContainer {
 public:
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    using Enumerator = CHeapObject<CEnumConnectionPoints>;
    Enumerator* created = nullptr;
    if (FAILED(Enumerator::CreateInstance(&created))) return E_OUTOFMEMORY;
    std::unique_ptr<Enumerator> enumerator(created);

    const ConnectionPointMapEntry* map = T::GetConnectionPointMap();
    std::size_t count = 0;
    while (map[count].point != nullptr) ++count;
    const std::unique_ptr<IConnectionPoint*[]> points(new (std::nothrow) IConnectionPoint*[count]);
    if (!points) return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < count; ++i) points[i] = map[i].point(static_cast<T*>(this));

    const HRESULT hr = enumerator->SetRange(points.get(), points.get() + count,
                                            static_cast<IConnectionPointContainer*>(this), EnumCopy);
    if (FAILED(hr)) return hr;
    return hand_out(enumerator, IID_IEnumConnectionPoints, reinterpret_cast<void**>(out));
  }

  STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    for (const ConnectionPointMapEntry* row = T::GetConnectionPointMap(); row->point != nullptr; ++row) {
      IConnectionPoint* point = row->point(static_cast<T*>(this));
      IID offered;
      if (SUCCEEDED(point->GetConnectionInterface(&offered)) && IsEqualGUID(offered, iid)) {
        point->AddRef();
        *out = point;
        return S_OK;
      }
    }
    return CONNECT_E_NOCONNECTION;
  }
};
