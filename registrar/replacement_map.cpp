/*
 * Keeps name/value text pairs in two parallel arrays of owned copies, both exactly count_ long.
 * Add builds grown arrays beside the old ones and swaps them in only once every allocation has
 * succeeded. Lookup scans from the first pair, and Clear and the destructor release everything.
 */
#include "registrar/replacement_map.h"

#include <windows.h>

#include <cwchar>
#include <new>
#include <utility>

namespace {

// Returns null rather than throwing when memory runs out; the copy includes the terminator.
std::unique_ptr<wchar_t[]> CopyText(const wchar_t* text) {
  const std::size_t units = std::wcslen(text) + 1;
  std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[units]);
  if (copy) std::wmemcpy(copy.get(), text, units);
  return copy;
}

}  // namespace

bool CReplacementMap::Add(const wchar_t* name, const wchar_t* value) {
  if (name == nullptr || value == nullptr) return false;
  Text nameCopy = CopyText(name);
  Text valueCopy = CopyText(value);
  if (!nameCopy || !valueCopy) return false;
  // The lists grow by one entry a pair; until both have grown the map keeps
  // exactly the pairs it held.
  std::unique_ptr<Text[]> names(new (std::nothrow) Text[count_ + 1]);
  std::unique_ptr<Text[]> values(new (std::nothrow) Text[count_ + 1]);
  if (!names || !values) return false;
  for (int i = 0; i < count_; ++i) {
    names[i] = std::move(names_[i]);
    values[i] = std::move(values_[i]);
  }
  names[count_] = std::move(nameCopy);
  values[count_] = std::move(valueCopy);
  // Assigning releases the old arrays, whose entries have already been moved out.
  names_ = std::move(names);
  values_ = std::move(values);
  ++count_;
  return true;
}

const wchar_t* CReplacementMap::Lookup(const wchar_t* name) const {
  if (name == nullptr) return nullptr;
  for (int i = 0; i < count_; ++i) {
    if (lstrcmpiW(names_[i].get(), name) == 0) return values_[i].get();
  }
  return nullptr;
}

void CReplacementMap::Clear() {
  names_.reset();
  values_.reset();
  count_ = 0;
}
