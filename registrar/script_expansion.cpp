/*
 * Copies a script into a new task-allocated text, replacing each %name% with its value from a
 * CReplacementMap and each %% with a single %. Expansion walks the input one character at a time
 * with CharNextW. Ordinary characters pass straight through, and each '%' goes to Replace, which
 * leaves the cursor on the last character it consumed so that Run's step lands after it. The first
 * failure stops the pass, and the partial output is freed with the buffer.
 */
#include "registrar/script_expansion.h"

#include <objbase.h>

#include <cstdint>
#include <cwchar>

#include "registrar/script_buffer.h"

namespace {

constexpr std::int32_t kLargestScriptUnits = 0x3FFFFFFF;
constexpr std::int32_t kSmallestOutputUnits = 1000;
constexpr std::int32_t kSmallOutputThreshold = 100;
constexpr std::size_t kMaxReplacementNameUnits = 31;

class Expansion {
 public:
  explicit Expansion(const CReplacementMap& replacements) : replacements_(replacements) {}

  HRESULT Run(const wchar_t* text, std::size_t units) {
    // Doubling the input length must stay within the buffer's 32-bit limit.
    if (units > static_cast<std::size_t>(kLargestScriptUnits / 2)) return E_OUTOFMEMORY;
    std::int32_t capacity = static_cast<std::int32_t>(units) * 2;
    // Short scripts start at 1000 units: 30 units would give 60, which is below 100, so 1000 is
    // used instead.
    if (capacity < kSmallOutputThreshold) capacity = kSmallestOutputUnits;
    if (!output_.Allocate(capacity)) return E_OUTOFMEMORY;

    const wchar_t* position = text;
    while (*position != L'\0') {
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

  // `position` is on a '%'; leaves it on the last character consumed.
  HRESULT Replace(const wchar_t*& position) {
    position = CharNextW(position);
    if (*position == L'%') return Append(L"%");
    const wchar_t* closing = std::wcschr(position, L'%');
    if (closing == nullptr) return DISP_E_EXCEPTION;
    const std::size_t nameUnits = static_cast<std::size_t>(closing - position);
    // The name must fit the local buffer of 31 units plus a terminator.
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
  CScriptBuffer output_;
};

}  // namespace

HRESULT ExpandScriptText(const wchar_t* text, const CReplacementMap& replacements, wchar_t** expanded) {
  if (expanded == nullptr) return E_POINTER;
  *expanded = nullptr;
  if (text == nullptr) return E_POINTER;

  Expansion expansion(replacements);
  HRESULT hr = expansion.Run(text, std::wcslen(text));
  if (FAILED(hr)) return hr;
  *expanded = expansion.Detach();
  return S_OK;
}
