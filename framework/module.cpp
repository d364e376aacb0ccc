/*
 * Builds the module's process-wide records and the unload machinery they share. Each record sets
 * cbSize only after its lock is created, and a zero cbSize then means no lock: Term returns at
 * once, FindClassObject answers E_UNEXPECTED and AddTermFunction answers E_INVALIDARG. CModuleBase
 * counts live objects in lockCount and runs the term functions in Term. FindClassObject scans the
 * object map and caches each class object it creates.
 */
#include "framework/module.h"

#include <new>

#include "framework/module_flags.h"

// The linker places __ImageBase at this image's DOS header, so its address is the library's own
// HINSTANCE, even inside a DLL.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

HINSTANCE this_library() noexcept { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Creates a lock for a module record; a failure marks the load as failed.
bool create_lock(CRITICAL_SECTION* lock) noexcept {
  if (InitializeCriticalSectionAndSpinCount(lock, 0)) return true;
  // A failed create marks the load as failed only when the last error yields a failure code.
  if (HResultFromLastError() < 0) {
    initFailed = true;
    return false;
  }
  return true;
}

}  // namespace

// ---- ComModuleRecord ----------------------------------------------------

ComModuleRecord::ComModuleRecord(ObjectMapEntry* const* begin, ObjectMapEntry* const* end) noexcept
    : typeLibInstance(this_library()), objectMapBegin(begin), objectMapEnd(end) {
  if (create_lock(&objectMapLock)) cbSize = sizeof(ComModuleRecord);
}

void ComModuleRecord::Term() noexcept {
  // A zero cbSize means no lock was made or Term already ran, so the destructor's call after an
  // explicit Term does nothing.
  if (cbSize == 0) return;
  for (ObjectMapEntry* const* entry = objectMapBegin; entry != objectMapEnd; ++entry) {
    if (*entry != nullptr && (*entry)->cachedFactory != nullptr) {
      (*entry)->cachedFactory->Release();
      (*entry)->cachedFactory = nullptr;
    }
  }
  DeleteCriticalSection(&objectMapLock);
  cbSize = 0;
}

// ---- BaseModuleRecord ---------------------------------------------------

BaseModuleRecord::BaseModuleRecord() noexcept
    : cbSize(sizeof(BaseModuleRecord)), instance(this_library()), resourceInstance(this_library()) {
  resourceLockCreated = create_lock(&resourceLock);
}

BaseModuleRecord::~BaseModuleRecord() {
  if (resourceLockCreated) DeleteCriticalSection(&resourceLock);
  delete[] moreResourceInstances;
}

// ---- CModuleBase ---------------------------------------------------------

CModuleBase* g_module = nullptr;

CModuleBase::CModuleBase() noexcept {
  cbSize = 0;
  lockCount = 0;
  termList = nullptr;
  // The module is published before its lock exists, so g_module is set even when cbSize stays
  // zero.
  g_module = this;
  if (create_lock(&dataLock)) cbSize = sizeof(ModuleLockRecord);
}

CModuleBase::~CModuleBase() { Term(); }

LONG CModuleBase::Lock() noexcept { return InterlockedIncrement(&lockCount); }

LONG CModuleBase::Unlock() noexcept { return InterlockedDecrement(&lockCount); }

LONG CModuleBase::GetLockCount() noexcept { return lockCount; }

HRESULT CModuleBase::AddCommonReplacements(IScriptRegistrar* /*registrar*/) noexcept { return S_OK; }

HRESULT CModuleBase::AddTermFunction(void (*function)(DWORD_PTR), DWORD_PTR argument) noexcept {
  if (cbSize == 0) return E_INVALIDARG;
  TermNode* node = new (std::nothrow) TermNode{function, argument, nullptr};
  if (node == nullptr) return E_OUTOFMEMORY;
  // Nodes are pushed at the head under dataLock, so functions added A then B run B then A.
  DataLockGuard guard(*this);
  node->next = termList;
  termList = node;
  return S_OK;
}

void CModuleBase::Term() noexcept {
  if (cbSize == 0) return;
  while (termList != nullptr) {
    TermNode* node = termList;
    termList = node->next;
    // Each node is unlinked before its function runs and freed afterwards.
    node->function(node->argument);
    delete node;
  }
  DeleteCriticalSection(&dataLock);
  cbSize = 0;
}

// ---- Class objects ------------------------------------------------------

HRESULT FindClassObject(ComModuleRecord* record, REFCLSID clsid, REFIID iid, void** out) noexcept {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (record == nullptr) return E_INVALIDARG;
  if (record->cbSize == 0) return E_UNEXPECTED;

  ObjectMapEntry* found = nullptr;
  for (ObjectMapEntry* const* entry = record->objectMapBegin; entry != record->objectMapEnd; ++entry) {
    if (*entry != nullptr && (*entry)->createClassObject != nullptr && IsEqualGUID(*(*entry)->clsid, clsid)) {
      found = *entry;
      break;
    }
  }
  if (found == nullptr) return CLASS_E_CLASSNOTAVAILABLE;

  HRESULT hr = S_OK;
  // The unlocked test is only a shortcut; the locked one settles races.
  if (found->cachedFactory == nullptr) {
    const CriticalSectionGuard guard(record->objectMapLock);
    // The pointer is checked again under objectMapLock so that two first callers create only one
    // factory; the entry owns that reference until ComModuleRecord::Term.
    if (found->cachedFactory == nullptr) {
      hr = found->createClassObject(found->createInstance, IID_IUnknown,
                                    reinterpret_cast<void**>(&found->cachedFactory));
    }
  }
  if (found->cachedFactory != nullptr) hr = found->cachedFactory->QueryInterface(iid, out);
  // A success that produced no interface is reported as CLASS_E_CLASSNOTAVAILABLE.
  if (*out == nullptr && hr == S_OK) hr = CLASS_E_CLASSNOTAVAILABLE;
  return hr;
}
