#include "registrar/script_expansion.h"

#include <objbase.h>

#include <cstdint>
#include <cwchar>

#include "framework/module_flags.h"
#include "registrar/script_buffer.h"

namespace {

constexpr std::int32_t kLargestScriptUnits = 0x3FFFFFFF;
constexpr std::int32_t kSmallestOutputUnits = 1000;
constexpr std::int32_t kSmallOutputThreshold = 100;
constexpr std::size_t kMaxReplacementNameUnits = 31;

const wchar_t kClassesRootName[] = L"HKCR";
constexpr std::size_t kClassesRootNameUnits = 4;
const wchar_t kPerUserOpening[] = L"HKCU\r\n{\tSoftware\r\n\t{\r\n\t\tClasses";
const wchar_t kPerUserClosing[] = L"\r\n\t}\r\n}\r\n";

class Expansion {
 public:
  Expansion(const CReplacementMap& replacements, bool perUser) : replacements_(replacements), perUser_(perUser) {}

  HRESULT Run(const wchar_t* text, std::size_t units) {
    if (units > static_cast<std::size_t>(kLargestScriptUnits / 2)) return E_OUTOFMEMORY;
    std::int32_t capacity = static_cast<std::int32_t>(units) * 2;
    if (capacity < kSmallOutputThreshold) capacity = kSmallestOutputUnits;
    if (!output_.Allocate(capacity)) return E_OUTOFMEMORY;

    const wchar_t* position = text;
    while (*position != L'\0') {
      if (perUser_) {
        HRESULT hr = TrackPerUser(position);
        if (FAILED(hr)) return hr;
        if (*position == L'\0') break;
      }
      HRESULT hr = *position == L'%' ? Replace(position) : AppendCharacter(position);
      if (FAILED(hr)) return hr;
      position = CharNextW(position);
    }
    return S_OK;
  }

  wchar_t* Detach() { return output_.Detach(); }

 private:
  HRESULT Append(const wchar_t* text) { return output_.Append(text) ? S_OK : E_OUTOFMEMORY; }

  HRESULT AppendCharacter(const wchar_t* position) {
    const wchar_t* next = CharNextW(position);
    return output_.Append(position, static_cast<std::int32_t>(next - position)) ? S_OK : E_OUTOFMEMORY;
  }

  // Moves an "HKCR" block at the top level under the current user's
  // classes key, and finds where it ends by counting braces outside quotes.
  HRESULT TrackPerUser(const wchar_t*& position) {
    if (depth_ == 0 && std::wcsncmp(position, kClassesRootName, kClassesRootNameUnits) == 0) {
      HRESULT hr = Append(kPerUserOpening);
      if (FAILED(hr)) return hr;
      position += kClassesRootNameUnits;
      redirected_ = true;
      if (*position == L'\0') return S_OK;
    }
    if (*position == L'\'') {
      if (!quoted_) {
        quoted_ = true;
      } else if (*CharNextW(position) != L'\'') {
        quoted_ = false;
      } else {
        // A doubled quote stays inside the quoted part and passes through whole.
        HRESULT hr = AppendCharacter(position);
        if (FAILED(hr)) return hr;
        position = CharNextW(position);
      }
    } else if (!quoted_ && *position == L'{') {
      ++depth_;
    } else if (!quoted_ && *position == L'}') {
      --depth_;
      if (depth_ == 0 && redirected_) {
        HRESULT hr = Append(kPerUserClosing);
        if (FAILED(hr)) return hr;
        redirected_ = false;
      }
    }
    return S_OK;
  }

  // `position` is on a '%'; leaves it on the last character consumed.
  HRESULT Replace(const wchar_t*& position) {
    position = CharNextW(position);
    if (*position == L'%') return Append(L"%");
    const wchar_t* closing = std::wcschr(position, L'%');
    if (closing == nullptr) return DISP_E_EXCEPTION;
    const std::size_t nameUnits = static_cast<std::size_t>(closing - position);
    if (nameUnits > kMaxReplacementNameUnits) return E_FAIL;

    wchar_t name[kMaxReplacementNameUnits + 1];
    std::wmemcpy(name, position, nameUnits);
    name[nameUnits] = L'\0';
    const wchar_t* value = replacements_.Lookup(name);
    if (value == nullptr) return DISP_E_EXCEPTION;
    position = closing;
    return Append(value);
  }

  const CReplacementMap& replacements_;
  const bool perUser_;
  CScriptBuffer output_;
  int depth_ = 0;
  bool redirected_ = false;
  bool quoted_ = false;
};

}  // namespace

HRESULT ExpandScriptText(const wchar_t* text, const CReplacementMap& replacements, wchar_t** expanded) {
  if (expanded == nullptr) return E_POINTER;
  *expanded = nullptr;
  if (text == nullptr) return E_POINTER;

  Expansion expansion(replacements, perUserRegistration);
  HRESULT hr = expansion.Run(text, std::wcslen(text));
  if (FAILED(hr)) return hr;
  *expanded = expansion.Detach();
  return S_OK;
}
