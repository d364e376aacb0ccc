// DllRegisterServer, DllUnregisterServer and DllInstall, and the module's
// side of running its registry scripts.
#include "server/registration.h"

#include <atomic>
#include <vector>

#include "framework/boundary.h"
#include "base/module_file_name.h"
#include "base/result_codes.h"
#include "guid_text.h"
#include "registrar/registrar.h"
#include "registrar/registry_snapshot.h"
#include "registrar/script_parser.h"
#include "registrar/snapshot_survey.h"
#include "base/task_text.h"
#include "server/other_view.h"
#include "server/tessavo1_module.h"
#include "server/type_library.h"

namespace {

constexpr wchar_t kScriptResourceType[] = L"REGISTRY";
constexpr int kGuidTextUnits = 39;

// Once DllInstall has seen "user", every later registration call of the
// process works for the current user, whichever export it comes through.
// Each call reads this once into its own scope.
std::atomic<bool> perUserChosen{false};

RegistrationScope scope_of_this_call() noexcept { return RegistrationScope{perUserChosen.load(), false}; }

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

std::wstring below(const ClassesRoot& classes, const std::wstring& path) {
  return classes.path[0] == L'\0' ? path : std::wstring(classes.path) + L"\\" + path;
}

std::wstring guid_text(const GUID& guid) {
  wchar_t text[kGuidTextUnits] = {};
  StringFromGUID2(guid, text, kGuidTextUnits);
  return text;
}

// One registration or unregistration of the whole server.
class ServerRegistration {
 public:
  ServerRegistration(const RegistrationScope& scope, bool registering) : scope_(scope), registering_(registering) {}
  ServerRegistration(const ServerRegistration&) = delete;
  ServerRegistration& operator=(const ServerRegistration&) = delete;

  // Everything that needs memory; the registry is only read.
  HRESULT Prepare();
  // Changes the registry; a failure puts back what the call changed.
  HRESULT Run() noexcept;

 private:
  struct Script {
    UINT id;
    TaskText text;
    bool registering;
  };

  HRESULT ReadScripts();
  HRESULT AddLinkHandlerReplacement(const wchar_t* modulePath, bool& linkScriptRuns, bool& linkScriptRegisters);
  HRESULT SaveWhatScriptsTouch();
  HRESULT SaveWhatTheTypeLibraryTouches();
  HRESULT ApplyScript(const Script& script) noexcept;

  RegistrationScope scope_;
  const bool registering_;
  CRegistrar registrar_{scope_};
  std::vector<Script> scripts_;  // in the order they run
  CModuleTypeLib typeLib_;
  CRegistrySnapshot snapshot_;
  OtherViewBuild otherBuild_;
};

HRESULT ServerRegistration::Prepare() {
  for (ObjectMapEntry* const* slot = comModuleRecord.objectMapBegin; slot != comModuleRecord.objectMapEnd; ++slot) {
    // No class of this library names component categories.
    if (*slot != nullptr && (*slot)->getCategoryMap() != nullptr) return E_NOTIMPL;
  }
  // While the other registry view still serves the class, unregistration
  // leaves the keys both views share: its build still needs them.
  if (!registering_) {
    otherBuild_ = FindOtherViewBuild(&comModuleRecord, scope_);
    scope_.keepSharedKeys = otherBuild_.servesAnyClass;
  }
  HRESULT hr = ReadScripts();
  if (FAILED(hr)) return hr;
  hr = typeLib_.Load(comModuleRecord.typeLibInstance, nullptr);
  if (FAILED(hr)) return hr;
  hr = SaveWhatScriptsTouch();
  if (FAILED(hr)) return hr;
  return SaveWhatTheTypeLibraryTouches();
}

HRESULT ServerRegistration::ReadScripts() {
  wchar_t path[kModulePathUnits];
  DWORD length = 0;
  HRESULT hr = ModuleFileName(baseModuleRecord.instance, path, &length);
  if (FAILED(hr)) return hr;

  hr = g_module->AddCommonReplacements(&registrar_);
  if (FAILED(hr)) return hr;
  wchar_t escaped[kEscapedPathUnits];
  EscapeSingleQuotes(escaped, path);
  hr = registrar_.AddNamedReplacement(L"Module", escaped);
  if (FAILED(hr)) return hr;
  hr = registrar_.AddNamedReplacement(L"Module_Raw", escaped);
  if (FAILED(hr)) return hr;
  bool linkScriptRuns = false;
  bool linkScriptRegisters = registering_;
  hr = AddLinkHandlerReplacement(path, linkScriptRuns, linkScriptRegisters);
  if (FAILED(hr)) return hr;

  // Registration runs the module's script first, unregistration last. Links
  // start nothing without the control's records: the link scheme comes last
  // and goes first.
  std::vector<UINT> ids;
  if (registering_) ids.push_back(kModuleScriptId);
  if (!registering_ && linkScriptRuns) ids.push_back(kLinkScriptId);
  for (ObjectMapEntry* const* slot = comModuleRecord.objectMapBegin; slot != comModuleRecord.objectMapEnd; ++slot) {
    if (*slot != nullptr) ids.push_back((*slot)->registryScriptId);
  }
  if (registering_ && linkScriptRuns) ids.push_back(kLinkScriptId);
  if (!registering_) ids.push_back(kModuleScriptId);
  scripts_.reserve(ids.size());
  for (const UINT id : ids) {
    wchar_t* text = nullptr;
    hr = registrar_.ReadScriptResource(path, id, kScriptResourceType, &text);
    if (FAILED(hr)) return hr;
    scripts_.push_back(Script{id, TaskText(text), id == kLinkScriptId ? linkScriptRegisters : registering_});
  }
  return S_OK;
}

// The link scheme is one key for both registry views. While the other build
// stays, unregistration points the scheme's command at that build's handler,
// which stays with it; where that build's file cannot be found, the scheme
// is a shared key and is left as it is. A library so deep that the handler's
// path beside it passes the platform's limit has no scheme: the handler
// could not run there.
HRESULT ServerRegistration::AddLinkHandlerReplacement(const wchar_t* modulePath, bool& linkScriptRuns,
                                                      bool& linkScriptRegisters) {
  wchar_t handler[kModulePathUnits];
  if (!registering_ && !otherBuild_.server.empty() && LinkHandlerBeside(handler, otherBuild_.server.c_str())) {
    linkScriptRegisters = true;
  } else if (!LinkHandlerBeside(handler, modulePath)) {
    linkScriptRuns = false;
    return S_OK;
  }
  linkScriptRuns = true;
  wchar_t escaped[kEscapedPathUnits];
  EscapeSingleQuotes(escaped, handler);
  return registrar_.AddNamedReplacement(L"LINK_HANDLER", escaped);
}

HRESULT ServerRegistration::SaveWhatScriptsTouch() {
  CSnapshotSurvey survey(snapshot_);
  for (const Script& script : scripts_) {
    CRegScriptParser parser(registrar_.replacements(), scope_);
    const HRESULT hr = parser.SurveyExpandedText(script.text.get(), survey);
    if (FAILED(hr)) return hr;
    if (survey.status() != ERROR_SUCCESS) return HResultFromStatus(survey.status());
  }
  return S_OK;
}

HRESULT ServerRegistration::SaveWhatTheTypeLibraryTouches() {
  // The platform writes the library's key and an interface key in both
  // registry views; per user, some platforms write machine-wide instead.
  std::vector<ClassesRoot> roots = {ClassesRootOf(scope_)};
  if (scope_.perUser) roots.push_back(ClassesRootOf(RegistrationScope{}));
  for (const ClassesRoot& classes : roots) {
    for (const wchar_t* parent : {L"TypeLib", L"Interface"}) {
      const LONG status = snapshot_.SaveKeyPresence(classes.root, below(classes, parent), 0);
      if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    }
    const std::wstring library = L"TypeLib\\" + guid_text(typeLib_.attributes().guid);
    LONG status = snapshot_.SaveTree(classes.root, below(classes, library), 0);
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    for (const GUID& iid : typeLib_.interfaces()) {
      for (const REGSAM view : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
        status = snapshot_.SaveTree(classes.root, below(classes, L"Interface\\" + guid_text(iid)), view);
        if (status != ERROR_SUCCESS) return HResultFromStatus(status);
      }
    }
  }
  return S_OK;
}

HRESULT ServerRegistration::ApplyScript(const Script& script) noexcept {
  return at_boundary([&] {
    CRegScriptParser parser(registrar_.replacements(), scope_);
    return parser.ApplyExpandedText(script.text.get(), script.registering);
  });
}

HRESULT ServerRegistration::Run() noexcept {
  HRESULT hr = S_OK;
  if (registering_) {
    for (const Script& script : scripts_) {
      hr = ApplyScript(script);
      if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) hr = typeLib_.Register(scope_);
  } else {
    // The link scheme, the classes' scripts, the type library, the module's
    // script last.
    for (std::size_t i = 0; SUCCEEDED(hr) && i + 1 < scripts_.size(); ++i) hr = ApplyScript(scripts_[i]);
    if (SUCCEEDED(hr)) hr = typeLib_.Unregister(scope_);
    if (SUCCEEDED(hr) && !scripts_.empty()) hr = ApplyScript(scripts_.back());
  }
  if (FAILED(hr)) snapshot_.Restore();
  return hr;
}

}  // namespace

HRESULT CTessavo1Module::AddCommonReplacements(IScriptRegistrar* registrar) noexcept {
  return registrar->AddNamedReplacement(L"APPID", TESSAVO_APPID_TESSAVO1_TEXT);
}

HRESULT RegisterServer(const RegistrationScope& scope, bool registering) {
  const SystemLocaleScope locale;
  ServerRegistration registration(scope, registering);
  const HRESULT hr = registration.Prepare();
  return FAILED(hr) ? hr : registration.Run();
}

STDAPI DllRegisterServer() {
  return at_boundary([] { return RegisterServer(scope_of_this_call(), true); });
}

STDAPI DllUnregisterServer() {
  return at_boundary([] { return RegisterServer(scope_of_this_call(), false); });
}

STDAPI DllInstall(BOOL install, LPCWSTR command) {
  return at_boundary([&]() -> HRESULT {
    if (IsPerUserCommand(command)) perUserChosen = true;
    // A failed registration has already put the registry back as it was.
    return RegisterServer(scope_of_this_call(), install != FALSE);
  });
}
