#pragma once
// Automation strings (BSTR) at the interface boundary.
#include <windows.h>
#include <oleauto.h>

#include <string>
#include <utility>

#include "framework/boundary.h"

// Owns one automation string.
class Bstr {
 public:
  Bstr() noexcept = default;
  // A copy of `text`; throws CResultException(E_OUTOFMEMORY) when none can be made.
  explicit Bstr(const std::wstring& text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (s_ == nullptr) ThrowResult(E_OUTOFMEMORY);
  }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { SysFreeString(s_); }

  BSTR get() const noexcept { return s_; }
  // For an out parameter: frees the string held, then receives the callee's.
  BSTR* put() noexcept {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  BSTR detach() noexcept { return std::exchange(s_, nullptr); }

 private:
  BSTR s_ = nullptr;
};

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
