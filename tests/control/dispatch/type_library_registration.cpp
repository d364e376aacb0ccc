/*
 * Registers and unregisters the control's type library around tests. It loads the library from the
 * built DLL with REGKIND_NONE so the load itself writes nothing, then calls the platform's
 * register and unregister functions. registered_ changes only when a call succeeds, so the
 * destructor unregisters only after a successful Register that no later Unregister undid.
 * type_library_keys_present checks HKEY_CLASSES_ROOT for either the library key or the interface
 * key.
 */
#include "type_library_registration.h"

#include <oleauto.h>

#include <string>

#include "guid_text.h"
#include "test_files.h"

namespace dispatch_test {

namespace {

bool key_exists(const std::wstring& path) {
  HKEY key = nullptr;
  // A key that cannot be opened for reading counts as absent, whatever the failure code.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The type library embedded in the built library, read without registering.
HRESULT load_embedded(std::wstring& path, ITypeLib** library) {
  path = testing_support::built_file(L"Tessavo1.dll").wstring();
  return LoadTypeLibEx(path.c_str(), REGKIND_NONE, library);
}

}  // namespace

bool type_library_keys_present() {
  return key_exists(std::wstring(L"TypeLib\\") + TESSAVO_LIBID_TESSAVO1LIB_TEXT) ||
         key_exists(std::wstring(L"Interface\\") + TESSAVO_IID_ITESSAVOCTRL_TEXT);
}

TypeLibraryRegistration::~TypeLibraryRegistration() {
  if (registered_) Unregister();
}

HRESULT TypeLibraryRegistration::Register() {
  std::wstring path;
  ITypeLib* library = nullptr;
  HRESULT hr = load_embedded(path, &library);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(library, path.data(), nullptr);
  library->Release();
  if (SUCCEEDED(hr)) registered_ = true;
  return hr;
}

HRESULT TypeLibraryRegistration::Unregister() {
  std::wstring path;
  ITypeLib* library = nullptr;
  HRESULT hr = load_embedded(path, &library);
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = library->GetLibAttr(&attributes);
  if (SUCCEEDED(hr)) {
    // The GUID, version numbers, locale and system kind read from the library are the values the
    // platform keys its registration by.
    hr = UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                           attributes->syskind);
    // The attribute block is freed only after UnRegisterTypeLib has read its fields.
    library->ReleaseTLibAttr(attributes);
  }
  library->Release();
  if (SUCCEEDED(hr)) registered_ = false;
  return hr;
}

}  // namespace dispatch_test
