#pragma once
// Copies a text into a fixed buffer, cut to fit. Cutting is success; a
// missing source raises CResultException(E_INVALIDARG).
#include <cstddef>

#include "framework/boundary.h"

template <std::size_t Units>
void CopyTextBounded(wchar_t (&destination)[Units], const wchar_t* source) {
  static_assert(Units > 0, "a bounded copy needs room for the terminator");
  if (source == nullptr) ThrowResult(E_INVALIDARG);
  std::size_t used = 0;
  while (source[used] != L'\0' && used + 1 < Units) {
    destination[used] = source[used];
    ++used;
  }
  destination[used] = L'\0';
}
