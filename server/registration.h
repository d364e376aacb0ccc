#pragma once
// Self-registration: the registry scripts in the library's resources and
// the type library, in the order an installer expects, all or nothing.
#include <windows.h>

#include <cstddef>

#include "base/module_file_name.h"
#include "framework/registration_scope.h"
#include "resources/resource_ids.h"

// The module's own "REGISTRY" resource; each class names its own.
constexpr UINT kModuleScriptId = TESSAVO_MODULE_SCRIPT_ID;
// The tessavo: link scheme, whose open command runs the link handler.
constexpr UINT kLinkScriptId = TESSAVO_LINK_SCRIPT_ID;
// The link handler's file, beside the library in every build and package.
constexpr wchar_t kLinkHandlerName[] = L"TessavoLink.exe";

constexpr std::size_t kEscapedPathUnits = 520;

// `text` with every single quote doubled, as a script's quoted string needs
// it; at most kEscapedPathUnits - 1 characters are kept.
void EscapeSingleQuotes(wchar_t (&escaped)[kEscapedPathUnits], const wchar_t* text) noexcept;

// The link handler beside `modulePath` (the same folder). False when the
// result would not fit the platform's path limit.
bool LinkHandlerBeside(wchar_t (&handler)[kModulePathUnits], const wchar_t* modulePath) noexcept;

// True for DllInstall's command "user", in any letter case, and nothing else.
bool IsPerUserCommand(const wchar_t* command) noexcept;

// Registers (or unregisters) the whole server in `scope`: the module's
// script, every class's script, the type library and the link scheme.
// Everything that needs memory (the type library, the replacements, the
// scripts, the other-view check, a copy of every part of the registry the
// call may change) is done before the registry is touched; when a later
// step fails, the parts are put back, so a failed call leaves the registry
// as it found it. Throws std::bad_alloc; callers sit behind the export
// boundary.
HRESULT RegisterServer(const RegistrationScope& scope, bool registering);
