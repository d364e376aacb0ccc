#pragma once
// Automation strings (BSTR) at the interface boundary.
#include <windows.h>
#include <oleauto.h>

#include <string>

#include "base/bstr.h"

// The text of an incoming automation string up to its first NUL; null is "".
inline std::wstring from_bstr(BSTR s) { return s == nullptr ? std::wstring() : std::wstring(s); }

// Owns one VARIANT, cleared on every way out.
class ScopedVariant {
 public:
  ScopedVariant() noexcept { VariantInit(&v_); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  ~ScopedVariant() { VariantClear(&v_); }
  VARIANT* get() noexcept { return &v_; }

 private:
  VARIANT v_;
};
