#pragma once
// The library's type library as the automation runtime registers it: loaded
// from the library's own file (or a ".tlb" file beside it), registered
// machine-wide or for the current user as the scope says.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>
#include <vector>

#include "base/bstr.h"
#include "base/com_ptr.h"
#include "framework/registration_scope.h"

constexpr std::size_t kHelpDirUnits = 260;

// The module's full path in `path` and its type library in `typeLib`, both
// owned by the caller afterwards (also on failure, when set). `index` is
// appended to the path before loading; may be null. A type library that
// cannot be read for want of memory gives E_OUTOFMEMORY; the ".tlb" file
// beside the module is tried only when the module holds none.
HRESULT LoadModuleTypeLib(HINSTANCE module, LPCOLESTR index, BSTR* path, ITypeLib** typeLib) noexcept;

// The type library with everything registering or unregistering it needs,
// read by Load before the registry is touched; Register and Unregister then
// allocate nothing of their own.
class CModuleTypeLib {
 public:
  CModuleTypeLib() = default;
  CModuleTypeLib(const CModuleTypeLib&) = delete;
  CModuleTypeLib& operator=(const CModuleTypeLib&) = delete;

  // Throws std::bad_alloc; callers sit behind the export boundary.
  HRESULT Load(HINSTANCE module, LPCOLESTR index);

  HRESULT Register(const RegistrationScope& scope) const noexcept;
  // Unregisters by the identifier, version, locale and target kind stored
  // in the type library itself. When the scope keeps shared keys, only
  // this build's target entry goes.
  HRESULT Unregister(const RegistrationScope& scope) const noexcept;

  const TLIBATTR& attributes() const { return attributes_; }
  // The interfaces the library describes: registration writes a key for
  // each of those the runtime marshals.
  const std::vector<GUID>& interfaces() const { return interfaces_; }

 private:
  Bstr path_;
  ComPtr<ITypeLib> library_;
  bool haveHelp_ = false;
  wchar_t helpDirectory_[kHelpDirUnits] = {};
  TLIBATTR attributes_ = {};
  std::vector<GUID> interfaces_;
};

// Load, then Register or Unregister.
HRESULT RegisterModuleTypeLib(HINSTANCE module, LPCOLESTR index, const RegistrationScope& scope) noexcept;
HRESULT UnregisterModuleTypeLib(HINSTANCE module, LPCOLESTR index, const RegistrationScope& scope) noexcept;

using RegisterTypeLibFn = HRESULT(WINAPI*)(ITypeLib*, LPOLESTR, LPOLESTR);
using UnregisterTypeLibFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// The registration calls of a scope: the per-user ones for the current user.
RegisterTypeLibFn ChooseRegisterTypeLib(const RegistrationScope& scope) noexcept;
UnregisterTypeLibFn ChooseUnregisterTypeLib(const RegistrationScope& scope) noexcept;

// Where ".tlb" goes in `path`: its last dot after the last backslash, or
// its end.
std::size_t TypeLibExtensionPosition(const wchar_t* path) noexcept;

// The folder part of a help-file name, up to and including its last
// backslash, slash or colon; "" when it has none.
void HelpDirectoryOf(BSTR helpFile, wchar_t (&directory)[kHelpDirUnits]) noexcept;
