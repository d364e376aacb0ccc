#pragma once
// The face through which the module hands replacements to a registrar.
#include <objbase.h>

struct IScriptRegistrar : public IUnknown {
  // Adds one %name% replacement; S_OK, E_INVALIDARG for a null text,
  // E_OUTOFMEMORY when the copies cannot be had.
  virtual HRESULT STDMETHODCALLTYPE AddNamedReplacement(LPCOLESTR name, LPCOLESTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAllReplacements() = 0;
};
