#pragma once
// The one place where internal failures become result codes: every
// interface operation and export runs its body through CallAtBoundary.
#include <windows.h>

#include <new>

#include "atl_exception.h"

template <typename Body>
HRESULT CallAtBoundary(Body&& body) noexcept {
  try {
    return body();
  } catch (const CAtlException& e) {
    return e.hr();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}
