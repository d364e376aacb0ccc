#pragma once
// The exception our framework layers raise for a failure that carries a
// result code (bounded copies, allocations). It never crosses an interface
// operation or an export: CallAtBoundary turns it back into its code.
#include <windows.h>

class CAtlException {
 public:
  explicit CAtlException(HRESULT hr) : hr_(hr) {}
  HRESULT hr() const { return hr_; }
  operator HRESULT() const { return hr_; }

 private:
  HRESULT hr_;
};
