#pragma once
// The library's type library as the automation runtime registers it: loaded
// from the library's own file (or a ".tlb" file beside it), registered
// machine-wide or, after DllInstall("user"), for the current user.
#include <windows.h>
#include <oleauto.h>

#include <cstddef>

// The module's full path in `path` and its type library in `typeLib`, both
// owned by the caller afterwards (also on failure, when set). `index` is
// appended to the path before loading; may be null.
HRESULT LoadModuleTypeLib(HINSTANCE module, LPCOLESTR index, BSTR* path, ITypeLib** typeLib) noexcept;

HRESULT RegisterModuleTypeLib(HINSTANCE module, LPCOLESTR index) noexcept;

// Unregisters by the identifier, version, locale and target kind stored in
// the type library itself. While the other registry view still serves the
// class, only this build's target entry goes: the keys both views share stay.
HRESULT UnregisterModuleTypeLib(HINSTANCE module, LPCOLESTR index) noexcept;

using RegisterTypeLibFn = HRESULT(WINAPI*)(ITypeLib*, LPOLESTR, LPOLESTR);
using UnregisterTypeLibFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);

// The registration calls in use now: the per-user ones when
// perUserRegistration is set and the runtime offers them.
RegisterTypeLibFn ChooseRegisterTypeLib() noexcept;
UnregisterTypeLibFn ChooseUnregisterTypeLib() noexcept;

// Where ".tlb" goes in `path`: its last dot after the last backslash, or
// its end.
std::size_t TypeLibExtensionPosition(const wchar_t* path) noexcept;

constexpr std::size_t kHelpDirUnits = 260;

// The folder part of a help-file name, up to and including its last
// backslash, slash or colon; "" when it has none.
void HelpDirectoryOf(BSTR helpFile, wchar_t (&directory)[kHelpDirUnits]) noexcept;
