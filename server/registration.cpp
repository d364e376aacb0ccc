// DllRegisterServer, DllUnregisterServer and DllInstall, and the module's
// side of running its registry scripts.
#include "server/registration.h"

#include <string>

#include "framework/boundary.h"
#include "framework/module_file_name.h"
#include "framework/module_flags.h"
#include "framework/result_codes.h"
#include "guid_text.h"
#include "registrar/registrar.h"
#include "server/other_view.h"
#include "server/tessavo1_module.h"
#include "server/type_library.h"

namespace {

constexpr wchar_t kScriptResourceType[] = L"REGISTRY";

const ReplacementPair moduleReplacements[] = {
    {L"APPID", TESSAVO_APPID_TESSAVO1_TEXT},
    {nullptr, nullptr},
};

// The registrar converts the scripts' 8-bit text with the thread's code
// page: the system default's for the whole run, whatever the caller set.
class SystemLocaleScope {
 public:
  SystemLocaleScope() noexcept : saved_(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
  ~SystemLocaleScope() { SetThreadLocale(saved_); }
  SystemLocaleScope(const SystemLocaleScope&) = delete;
  SystemLocaleScope& operator=(const SystemLocaleScope&) = delete;

 private:
  LCID saved_;
};

// While the other registry view still serves the class, unregistration
// leaves the keys both views share: its build still needs them.
class SharedKeysKeptScope {
 public:
  explicit SharedKeysKeptScope(bool keep) noexcept { keepSharedClassKeys = keep; }
  ~SharedKeysKeptScope() { keepSharedClassKeys = false; }
  SharedKeysKeptScope(const SharedKeysKeptScope&) = delete;
  SharedKeysKeptScope& operator=(const SharedKeysKeptScope&) = delete;
};

// A library so deep that the handler's path beside it passes the platform's
// limit registers without the link scheme: the handler could not run there.
bool link_handler_fits() noexcept {
  wchar_t path[kModulePathUnits];
  DWORD length = 0;
  wchar_t handler[kModulePathUnits];
  return SUCCEEDED(ModuleFileName(baseModuleRecord.instance, path, &length)) && LinkHandlerBeside(handler, path);
}

HRESULT register_server() noexcept {
  const SystemLocaleScope locale;
  HRESULT hr = g_module->UpdateRegistryFromScript(kModuleScriptId, true, moduleReplacements);
  if (SUCCEEDED(hr)) hr = RegisterMapEntries(&comModuleRecord, true);
  // Links start nothing without the control's records; the scheme comes
  // last and goes first.
  if (SUCCEEDED(hr) && link_handler_fits()) hr = g_module->UpdateRegistryFromScript(kLinkScriptId, true, nullptr);
  return hr;
}

// The link scheme is one key for both registry views. While the other build
// stays, its open command is pointed at that build's handler, which stays
// with it; otherwise the scheme goes.
HRESULT unregister_link_scheme(const std::wstring& otherServer) {
  if (otherServer.empty()) {
    return link_handler_fits() ? g_module->UpdateRegistryFromScript(kLinkScriptId, false, nullptr) : S_OK;
  }
  wchar_t handler[kModulePathUnits];
  if (!LinkHandlerBeside(handler, otherServer.c_str())) return S_OK;
  wchar_t escaped[kEscapedPathUnits];
  EscapeSingleQuotes(escaped, handler);
  const ReplacementPair otherHandler[] = {{L"LINK_HANDLER", escaped}, {nullptr, nullptr}};
  return g_module->UpdateRegistryFromScript(kLinkScriptId, true, otherHandler);
}

// Runs behind the export boundary only: looking at the other view allocates.
HRESULT unregister_server() {
  const SystemLocaleScope locale;
  const std::wstring otherServer = OtherViewServer(&comModuleRecord);
  const SharedKeysKeptScope shared(!otherServer.empty());
  HRESULT hr = unregister_link_scheme(otherServer);
  if (SUCCEEDED(hr)) hr = UnregisterMapEntries(&comModuleRecord, true);
  if (SUCCEEDED(hr)) hr = g_module->UpdateRegistryFromScript(kModuleScriptId, false, moduleReplacements);
  return hr;
}

}  // namespace

HRESULT CTessavo1Module::AddCommonReplacements(IScriptRegistrar* registrar) noexcept {
  return registrar->AddNamedReplacement(L"APPID", TESSAVO_APPID_TESSAVO1_TEXT);
}

HRESULT CModuleBase::UpdateRegistryFromScript(UINT scriptId, bool doRegister,
                                             const ReplacementPair* replacements) noexcept {
  return at_boundary([&]() -> HRESULT {
    CRegistrar registrar;
    if (replacements != nullptr) {
      // A pair that cannot be added shows up as an unknown name in the script.
      for (const ReplacementPair* pair = replacements; pair->name != nullptr; ++pair) {
        if (pair->value != nullptr) registrar.replacements().Add(pair->name, pair->value);
      }
    }
    HRESULT hr = AddCommonReplacements(&registrar);
    if (FAILED(hr)) return hr;

    wchar_t path[kModulePathUnits];
    DWORD length = 0;
    hr = ModuleFileName(baseModuleRecord.instance, path, &length);
    if (FAILED(hr)) return hr;

    wchar_t escaped[kEscapedPathUnits];
    EscapeSingleQuotes(escaped, path);
    hr = registrar.AddNamedReplacement(L"Module", escaped);
    if (FAILED(hr)) return hr;
    hr = registrar.AddNamedReplacement(L"Module_Raw", escaped);
    if (FAILED(hr)) return hr;
    // Only the link script names the handler; a path too long for it
    // fails that script alone, as an unknown replacement.
    wchar_t handler[kModulePathUnits];
    if (LinkHandlerBeside(handler, path)) {
      wchar_t escapedHandler[kEscapedPathUnits];
      EscapeSingleQuotes(escapedHandler, handler);
      hr = registrar.AddNamedReplacement(L"LINK_HANDLER", escapedHandler);
      if (FAILED(hr)) return hr;
    }

    return doRegister ? registrar.RegisterScriptResource(path, scriptId, kScriptResourceType)
                      : registrar.UnregisterScriptResource(path, scriptId, kScriptResourceType);
  });
}

HRESULT RegisterCategories(REFCLSID /*clsid*/, const CategoryMapEntry* categories, bool /*doRegister*/) noexcept {
  // No class of this library names component categories.
  return categories == nullptr ? S_OK : E_NOTIMPL;
}

HRESULT RegisterMapEntries(ComModuleRecord* record, bool withTypeLib) noexcept {
  HRESULT hr = S_OK;
  for (ObjectMapEntry* const* slot = record->objectMapBegin; slot != record->objectMapEnd; ++slot) {
    const ObjectMapEntry* entry = *slot;
    if (entry == nullptr) continue;
    hr = entry->updateRegistry(true);
    if (FAILED(hr)) return hr;
    hr = RegisterCategories(*entry->clsid, entry->getCategoryMap(), true);
    if (FAILED(hr)) return hr;
  }
  if (withTypeLib) return RegisterModuleTypeLib(record->typeLibInstance, nullptr);
  return hr;
}

HRESULT UnregisterMapEntries(ComModuleRecord* record, bool withTypeLib) noexcept {
  HRESULT hr = S_OK;
  for (ObjectMapEntry* const* slot = record->objectMapBegin; slot != record->objectMapEnd; ++slot) {
    const ObjectMapEntry* entry = *slot;
    if (entry == nullptr) continue;
    hr = RegisterCategories(*entry->clsid, entry->getCategoryMap(), false);
    if (FAILED(hr)) return hr;
    hr = entry->updateRegistry(false);
    if (FAILED(hr)) return hr;
  }
  if (withTypeLib) return UnregisterModuleTypeLib(record->typeLibInstance, nullptr);
  return hr;
}

STDAPI DllRegisterServer() {
  return at_boundary([] { return register_server(); });
}

STDAPI DllUnregisterServer() {
  return at_boundary([] { return unregister_server(); });
}

STDAPI DllInstall(BOOL install, LPCWSTR command) {
  return at_boundary([&]() -> HRESULT {
    if (IsPerUserCommand(command)) perUserRegistration = true;
    if (!install) return unregister_server();
    const HRESULT hr = register_server();
    if (FAILED(hr)) unregister_server();  // the failure, not the rollback's outcome, is what counts
    return hr;
  });
}
