#include "replacement_map.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

wchar_t* CopyText(const wchar_t* text) {
  const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  void* copy = std::malloc(bytes);
  if (copy != nullptr) std::memcpy(copy, text, bytes);
  return static_cast<wchar_t*>(copy);
}

// Grows `array` to `entries` slots, the new last one null. On failure the
// old array stays as it was.
bool GrowTo(wchar_t**& array, int entries) {
  void* grown = std::realloc(array, static_cast<std::size_t>(entries) * sizeof(wchar_t*));
  if (grown == nullptr) return false;
  array = static_cast<wchar_t**>(grown);
  array[entries - 1] = nullptr;
  return true;
}

}  // namespace

bool CReplacementMap::Add(const wchar_t* name, const wchar_t* value) {
  if (name == nullptr || value == nullptr) return false;
  wchar_t* nameCopy = CopyText(name);
  wchar_t* valueCopy = CopyText(value);
  if (nameCopy == nullptr || valueCopy == nullptr || !GrowTo(names_, count_ + 1) ||
      !GrowTo(values_, count_ + 1)) {
    std::free(nameCopy);
    std::free(valueCopy);
    return false;
  }
  names_[count_] = nameCopy;
  values_[count_] = valueCopy;
  ++count_;
  return true;
}

const wchar_t* CReplacementMap::Lookup(const wchar_t* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < count_; ++i) {
    if (lstrcmpiW(names_[i], name) == 0) return values_[i];
  }
  return nullptr;
}

void CReplacementMap::Clear() {
  for (int i = 0; i < count_; ++i) {
    std::free(names_[i]);
    std::free(values_[i]);
  }
  std::free(names_);
  std::free(values_);
  names_ = nullptr;
  values_ = nullptr;
  count_ = 0;
}
