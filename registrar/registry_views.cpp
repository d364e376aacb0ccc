#include "registrar/registry_views.h"

#include <windows.h>

namespace {

// The redirected keys of a classes root; everything else there is shared.
const wchar_t* const kPerViewClassesKeys[] = {
    L"CLSID", L"Interface", L"DirectShow", L"Media Type", L"MediaFoundation", L"Wow6432Node",
};

}  // namespace

bool IsSharedClassesKey(const wchar_t* name) noexcept {
  for (const wchar_t* perView : kPerViewClassesKeys) {
    if (lstrcmpiW(name, perView) == 0) return false;
  }
  return true;
}
