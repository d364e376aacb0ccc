#pragma once
// CRegistrar, the registrar: runs a registry script kept as a resource of a
// module file, with the replacements added to it. It lives on the stack of
// one registration; it is no component object and counts no references.
#include <windows.h>

#include "framework/registration_scope.h"
#include "registrar/replacement_map.h"
#include "registrar/script_registrar.h"

class CRegistrar : public IScriptRegistrar {
 public:
  explicit CRegistrar(RegistrationScope scope = {}) : scope_(scope) {}
  virtual ~CRegistrar();
  CRegistrar(const CRegistrar&) = delete;
  CRegistrar& operator=(const CRegistrar&) = delete;

  // E_NOTIMPL for every interface; *object is left as it was.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;   // always 1
  ULONG STDMETHODCALLTYPE Release() override;  // always 0
  HRESULT STDMETHODCALLTYPE AddNamedReplacement(LPCOLESTR name, LPCOLESTR value) override;
  HRESULT STDMETHODCALLTYPE RemoveAllReplacements() override;

  // Loads resource `id` (low 16 bits) of `type` from the module file at
  // `modulePath`, reads it as ANSI text of the thread's code page, expands
  // it and applies or removes it. Failures to load, find or convert the
  // resource come back as the system's last error in result-code form.
  HRESULT RegisterScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type);
  HRESULT UnregisterScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type);
  // Loads, converts and expands the script as the two calls above do, and
  // hands the expanded text to the caller (CoTaskMemFree frees it): every
  // step of a script that needs memory, done before the registry is touched.
  HRESULT ReadScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type, wchar_t** expanded);

  // For callers that add pairs directly and do not look at the outcome.
  CReplacementMap& replacements() { return replacements_; }

 private:
  HRESULT ApplyScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type, bool registering);
  HRESULT ReadResourceText(LPCOLESTR modulePath, UINT id, LPCOLESTR type, wchar_t** expanded);

  const RegistrationScope scope_;
  CReplacementMap replacements_;
};
