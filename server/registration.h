#pragma once
// Self-registration: the registry scripts in the library's resources, the
// object map's registry functions and the type library, in the order an
// installer expects.
#include <windows.h>

#include <cstddef>

#include "framework/module.h"
#include "framework/module_file_name.h"

// The module's own "REGISTRY" resource; the control names its own.
constexpr UINT kModuleScriptId = 101;
// The tessavo: link scheme, whose open command runs the link handler.
constexpr UINT kLinkScriptId = 107;
// The link handler's file, beside the library in every build and package.
constexpr wchar_t kLinkHandlerName[] = L"TessavoLink.exe";

constexpr std::size_t kEscapedPathUnits = 520;

// `text` with every single quote doubled, as a script's quoted string needs
// it; at most kEscapedPathUnits - 1 characters are kept.
void EscapeSingleQuotes(wchar_t (&escaped)[kEscapedPathUnits], const wchar_t* text) noexcept;

// The link handler beside `modulePath` (the same folder). False when the
// result would not fit the platform's path limit.
bool LinkHandlerBeside(wchar_t (&handler)[kModulePathUnits], const wchar_t* modulePath) noexcept;

// Registers (or removes) the component categories of `clsid`; with no map
// there is nothing to do.
HRESULT RegisterCategories(REFCLSID clsid, const CategoryMapEntry* categories, bool doRegister) noexcept;

// Every map entry's registry function and categories, then (if asked) the
// type library; the first failure ends the walk.
HRESULT RegisterMapEntries(ComModuleRecord* record, bool withTypeLib) noexcept;
// The same in reverse order of steps: categories, registry function, type
// library.
HRESULT UnregisterMapEntries(ComModuleRecord* record, bool withTypeLib) noexcept;

// True for DllInstall's command "user", in any letter case, and nothing else.
bool IsPerUserCommand(const wchar_t* command) noexcept;
