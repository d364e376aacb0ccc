#pragma once
// The module: the process-wide records the runtime sees, the lock count
// behind DllCanUnloadNow, and the functions run when the library unloads.
#include <windows.h>
#include <objidl.h>

#include "base/critical_section_guard.h"
#include "base/result_codes.h"

// A creator: (argument, interface wanted, out interface).
using CreatorFn = HRESULT(WINAPI*)(void* argument, REFIID iid, void** out);
// A class-object creator: (the instance creator the class object will call,
// interface wanted, out interface).
using ClassObjectCreatorFn = HRESULT(WINAPI*)(CreatorFn instanceCreator, REFIID iid, void** out);

struct CategoryMapEntry;
struct IScriptRegistrar;

// One creatable class.
struct ObjectMapEntry {
  const CLSID* clsid;
  // The class's registry script among the library's "REGISTRY" resources.
  UINT registryScriptId;
  ClassObjectCreatorFn createClassObject;
  CreatorFn createInstance;
  IUnknown* cachedFactory;
  const CategoryMapEntry* (*getCategoryMap)();
  void (*startStopHook)(bool starting);
};

// Built first at load, torn down last: the object map and its lock.
struct ComModuleRecord {
  ComModuleRecord(ObjectMapEntry* const* begin, ObjectMapEntry* const* end) noexcept;
  ~ComModuleRecord() { Term(); }
  ComModuleRecord(const ComModuleRecord&) = delete;
  ComModuleRecord& operator=(const ComModuleRecord&) = delete;
  // Drops the cached class objects; afterwards no class object is served.
  void Term() noexcept;

  UINT cbSize = 0;
  HINSTANCE typeLibInstance;
  ObjectMapEntry* const* objectMapBegin;
  ObjectMapEntry* const* objectMapEnd;
  CRITICAL_SECTION objectMapLock;
};

struct BaseModuleRecord {
  BaseModuleRecord() noexcept;
  ~BaseModuleRecord();
  BaseModuleRecord(const BaseModuleRecord&) = delete;
  BaseModuleRecord& operator=(const BaseModuleRecord&) = delete;

  UINT cbSize;
  HINSTANCE instance;
  HINSTANCE resourceInstance;
  CRITICAL_SECTION resourceLock;
  bool resourceLockCreated = false;
  HINSTANCE* moreResourceInstances = nullptr;  // none in this library
};

struct TermNode {
  void (*function)(DWORD_PTR argument);
  DWORD_PTR argument;
  TermNode* next;
};

struct ModuleLockRecord {
  UINT cbSize;
  LONG lockCount;
  TermNode* termList;
  CRITICAL_SECTION dataLock;
};

class CModuleBase : public ModuleLockRecord {
 public:
  // Publishes itself as the process's module object.
  CModuleBase() noexcept;
  virtual ~CModuleBase();
  CModuleBase(const CModuleBase&) = delete;
  CModuleBase& operator=(const CModuleBase&) = delete;

  virtual LONG Lock() noexcept;
  virtual LONG Unlock() noexcept;
  virtual LONG GetLockCount() noexcept;
  // The replacements every script of this module may use; none here.
  virtual HRESULT AddCommonReplacements(IScriptRegistrar* registrar) noexcept;

  // Runs `function(argument)` at unload, newest first.
  HRESULT AddTermFunction(void (*function)(DWORD_PTR), DWORD_PTR argument) noexcept;
  // Runs and frees the term functions; a second call does nothing.
  void Term() noexcept;

  // dataLock, taken recursively by its holder.
  class DataLockGuard : public CriticalSectionGuard {
   public:
    explicit DataLockGuard(CModuleBase& module) noexcept : CriticalSectionGuard(module.dataLock) {}
  };
};

// The process's module object, for every part that locks the module.
extern CModuleBase* g_module;

template <class T>
class CModuleT : public CModuleBase {};

// A DLL's module: starts and stops the object map's entries with itself.
template <class T>
class CDllModuleT : public CModuleT<T> {
 public:
  CDllModuleT() noexcept;
  ~CDllModuleT() override;
};

// Tessavo1.dll's process-wide records, in order of construction.
extern ComModuleRecord comModuleRecord;
extern BaseModuleRecord baseModuleRecord;

template <class T>
CDllModuleT<T>::CDllModuleT() noexcept {
  for (ObjectMapEntry* const* entry = comModuleRecord.objectMapBegin; entry != comModuleRecord.objectMapEnd; ++entry) {
    if (*entry != nullptr) (*entry)->startStopHook(true);
  }
}

template <class T>
CDllModuleT<T>::~CDllModuleT() {
  for (ObjectMapEntry* const* entry = comModuleRecord.objectMapBegin; entry != comModuleRecord.objectMapEnd; ++entry) {
    if (*entry != nullptr) (*entry)->startStopHook(false);
  }
  this->Term();
}

// The class object of `clsid` from the record's object map, created on
// first use and cached.
HRESULT FindClassObject(ComModuleRecord* record, REFCLSID clsid, REFIID iid, void** out) noexcept;
