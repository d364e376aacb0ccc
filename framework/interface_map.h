#pragma once
// The constant interface maps by which objects answer QueryInterface.
#include <unknwn.h>

// One row: an interface and how to reach the face that answers it from the
// object. A map ends with a row whose iid is null.
struct InterfaceMapEntry {
  const IID* iid;
  IUnknown* (*face)(void* object);
};

// The face of `object` (a T) that presents interface I.
template <class T, class I>
IUnknown* face_of(void* object) {
  return static_cast<I*>(static_cast<T*>(object));
}

// The walk: IUnknown is the first row's face; otherwise the first row whose
// identifier equals `iid`. The face handed out carries one reference.
inline HRESULT QueryInterfaceFromMap(void* object, const InterfaceMapEntry* map, REFIID iid, void** out) {
  if (object == nullptr || map == nullptr) return E_INVALIDARG;
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsEqualGUID(iid, IID_IUnknown)) {
    IUnknown* face = map[0].face(object);
    face->AddRef();
    *out = face;
    return S_OK;
  }
  for (const InterfaceMapEntry* row = map; row->iid != nullptr; ++row) {
    if (IsEqualGUID(iid, *row->iid)) {
      IUnknown* face = row->face(object);
      face->AddRef();
      *out = face;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}
