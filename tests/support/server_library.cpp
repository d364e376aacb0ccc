/*
 * Loads the built server library, or a given one, and calls its standard COM exports by name. Each
 * export is looked up again on every call, so after Unload each call answers kNoExport.
 * KeepImportsLoaded separately maps a library without resolving it and loads everything it
 * imports, leaving those libraries loaded.
 */
#include "server_library.h"

#include "test_files.h"

namespace testing_support {

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using NoArgumentFn = HRESULT(STDAPICALLTYPE*)();
using InstallFn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);

}  // namespace

ServerLibrary::ServerLibrary() : ServerLibrary(built_file(L"Tessavo1.dll").wstring()) {}

ServerLibrary::ServerLibrary(const std::wstring& path) : path_(path), module_(LoadLibraryW(path.c_str())) {
  // The loader's error is captured at once, before any other call can change it.
  if (module_ == nullptr) load_error_ = GetLastError();
}

void ServerLibrary::Unload() {
  // Resets to null so that a second Unload, or the destructor after one, frees nothing.
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
}

template <class Fn>
Fn ServerLibrary::exported(const char* name) const {
  if (module_ == nullptr) return nullptr;
  // The result of GetProcAddress goes through a generic function pointer before the cast to the
  // export's type; a missing export gives null.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
}

HRESULT ServerLibrary::GetClassObject(REFCLSID clsid, REFIID iid, void** out) const {
  const auto call = exported<GetClassObjectFn>("DllGetClassObject");
  return call != nullptr ? call(clsid, iid, out) : kNoExport;
}

HRESULT ServerLibrary::CanUnloadNow() const {
  const auto call = exported<NoArgumentFn>("DllCanUnloadNow");
  return call != nullptr ? call() : kNoExport;
}

HRESULT ServerLibrary::Register() const {
  const auto call = exported<NoArgumentFn>("DllRegisterServer");
  return call != nullptr ? call() : kNoExport;
}

HRESULT ServerLibrary::Unregister() const {
  const auto call = exported<NoArgumentFn>("DllUnregisterServer");
  return call != nullptr ? call() : kNoExport;
}

HRESULT ServerLibrary::Install(bool install, const wchar_t* command) const {
  const auto call = exported<InstallFn>("DllInstall");
  return call != nullptr ? call(install ? TRUE : FALSE, command) : kNoExport;
}

void KeepImportsLoaded(const std::wstring& path) {
  // The library is mapped without resolving references, so neither its entry point nor its imports
  // run. The import table is then read straight from the image headers, and each named library is
  // loaded and never freed, stopping at the descriptor whose Name is zero.
  const HMODULE image = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (image == nullptr) return;
  const auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress != 0) {
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name != 0; ++d) {
      LoadLibraryA(reinterpret_cast<const char*>(base + d->Name));
    }
  }
  FreeLibrary(image);
}

}  // namespace testing_support
