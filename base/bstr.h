#pragma once
// Owns one automation string (BSTR), freed on every way out.
#include <windows.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <utility>

class Bstr {
 public:
  Bstr() noexcept = default;
  // A copy of `text`; throws std::bad_alloc when none can be made.
  explicit Bstr(const std::wstring& text) : s_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {
    if (s_ == nullptr) throw std::bad_alloc();
  }
  // A copy of `text` up to its NUL, or of `units` units; a null `text`
  // holds no string. Throws std::bad_alloc when no copy can be made.
  explicit Bstr(const wchar_t* text) : Bstr(text, text == nullptr ? 0 : static_cast<UINT>(lstrlenW(text))) {}
  Bstr(const wchar_t* text, UINT units) : s_(text == nullptr ? nullptr : SysAllocStringLen(text, units)) {
    if (text != nullptr && s_ == nullptr) throw std::bad_alloc();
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
  // The whole text held, embedded NULs included; "" when none is held.
  std::wstring str() const { return s_ == nullptr ? std::wstring() : std::wstring(s_, SysStringLen(s_)); }

 private:
  BSTR s_ = nullptr;
};
