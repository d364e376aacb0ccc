/*
 * Loads the library's type library and registers or unregisters it, machine-wide or for the
 * current user. Load gathers the file path, help folder, attributes and interface identifiers
 * once, so Register and Unregister afterwards only call the automation runtime or delete registry
 * keys. When shared keys are kept, Unregister deletes just this build's target entry itself
 * instead of calling the runtime. LoadModuleTypeLib tries the module file, with an optional index,
 * and then a ".tlb" file beside it.
 */
#include "server/type_library.h"

#include <cwchar>

#include "framework/boundary.h"
#include "base/module_file_name.h"
#include "base/result_codes.h"
#include "base/registry_key.h"

// The per-user calls exist since the platform version this library targets;
// the headers at hand do not declare them.
WINOLEAUTAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path, OLECHAR* helpDirectory);
WINOLEAUTAPI UnRegisterTypeLibForUser(REFGUID library, WORD major, WORD minor, LCID locale, SYSKIND target);

namespace {

// Room for the module path and an index suffix.
constexpr std::size_t kPathBufferUnits = 270;
constexpr wchar_t kTypeLibExtension[] = L".tlb";
constexpr std::size_t kExtensionAndTerminator = 5;

constexpr int kGuidTextUnits = 39;
// "TypeLib\{guid}\65535.65535\ffffffff\win64" fits.
constexpr int kKeyPathUnits = 96;

// Any kind other than the three named, SYS_WIN64 included, maps to "win64".
const wchar_t* target_key_name(SYSKIND kind) noexcept {
  switch (kind) {
    case SYS_WIN16: return L"win16";
    case SYS_WIN32: return L"win32";
    case SYS_MAC: return L"mac";
    default: return L"win64";
  }
}

// The library's entry for this build's target kind alone. The rest of the
// library's key is shared by both views, and the platform writes the
// interface keys into both views whichever build registers: the other
// build still needs all of that.
HRESULT unregister_target_entry(const TLIBATTR& library, const RegistrationScope& scope) noexcept {
  const ClassesRoot root = ClassesRootOf(scope);
  CRegistryKey classesKey;
  const LONG opened = classesKey.Open(root.root, root.path, KEY_READ | KEY_WRITE);
  // A classes root that does not exist holds no entry, so there is nothing to remove.
  if (opened == ERROR_FILE_NOT_FOUND) return S_OK;
  if (opened != ERROR_SUCCESS) return HResultFromStatus(opened);
  const HKEY classes = classesKey.handle();
  wchar_t libraryText[kGuidTextUnits] = {};
  StringFromGUID2(library.guid, libraryText, kGuidTextUnits);
  wchar_t localeKey[kKeyPathUnits];
  // The version is written in decimal and the locale in hex, as in "TypeLib\{guid}\1.0\0" for
  // version 1.0 and locale 0; the target name then goes below it as a subkey.
  wsprintfW(localeKey, L"TypeLib\\%s\\%u.%u\\%lx", libraryText, library.wMajorVerNum, library.wMinorVerNum,
            static_cast<unsigned long>(library.lcid));
  wchar_t targetKey[kKeyPathUnits];
  wsprintfW(targetKey, L"%s\\%s", localeKey, target_key_name(library.syskind));
  const LONG status = RegDeleteTreeW(classes, targetKey);
  // RegDeleteKeyW leaves a key that still has subkeys.
  if (status == ERROR_SUCCESS) RegDeleteKeyW(classes, localeKey);
  // A target entry that is already gone counts as success; the result of deleting the locale key
  // is not checked, and that deletion fails whenever another target still sits under it.
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromStatus(status);
}

}  // namespace

// CharNextW steps by characters, and a backslash drops any dot seen before it: "C:\a.b\lib" gives
// its length 10, while "C:\a\T.dll" gives 6, the dot's index.
std::size_t TypeLibExtensionPosition(const wchar_t* path) noexcept {
  const wchar_t* candidate = nullptr;
  const wchar_t* p = path;
  while (*p != L'\0') {
    if (*p == L'.') {
      candidate = p;
    } else if (*p == L'\\') {
      candidate = nullptr;
    }
    p = CharNextW(p);
  }
  return static_cast<std::size_t>((candidate != nullptr ? candidate : p) - path);
}

void HelpDirectoryOf(BSTR helpFile, wchar_t (&directory)[kHelpDirUnits]) noexcept {
  // A name too long for the buffer is cut; its folder part is what counts.
  std::size_t length = SysStringLen(helpFile);
  if (length >= kHelpDirUnits) length = kHelpDirUnits - 1;
  if (length > 0) wmemcpy(directory, helpFile, length);
  directory[length] = L'\0';
  directory[kHelpDirUnits - 1] = L'\0';
  // With "C:\help\t.chm" the cut falls after the last separator, leaving "C:\help\"; a bare
  // "t.chm" leaves "".
  std::size_t cut = 0;
  for (std::size_t i = 0; directory[i] != L'\0'; ++i) {
    if (directory[i] == L'\\' || directory[i] == L'/' || directory[i] == L':') cut = i + 1;
  }
  directory[cut] = L'\0';
}

RegisterTypeLibFn ChooseRegisterTypeLib(const RegistrationScope& scope) noexcept {
  return scope.perUser ? &RegisterTypeLibForUser : &RegisterTypeLib;
}

UnregisterTypeLibFn ChooseUnregisterTypeLib(const RegistrationScope& scope) noexcept {
  return scope.perUser ? &UnRegisterTypeLibForUser : &UnRegisterTypeLib;
}

HRESULT LoadModuleTypeLib(HINSTANCE module, LPCOLESTR index, BSTR* path, ITypeLib** typeLib) noexcept {
  if (path == nullptr || typeLib == nullptr) return E_POINTER;
  *path = nullptr;
  *typeLib = nullptr;

  wchar_t buffer[kPathBufferUnits];
  DWORD length = 0;
  const HRESULT nameRead = ModuleFileName(module, buffer, &length);
  if (FAILED(nameRead)) return nameRead;
  buffer[length] = L'\0';

  // The extension position is taken before the index is appended, so the fallback name drops the
  // index: "C:\a\T.dll" with index "\2" falls back to "C:\a\T.tlb".
  const std::size_t extension = TypeLibExtensionPosition(buffer);
  if (index != nullptr) {
    const std::size_t indexLength = static_cast<std::size_t>(lstrlenW(index));
    const std::size_t total = length + indexLength;
    // The first two tests catch size_t wraparound; the last keeps room for the terminator copied
    // with the index.
    if (total < length || total < indexLength || total >= kPathBufferUnits) return E_FAIL;
    wmemcpy(buffer + length, index, indexLength + 1);
  }

  HRESULT hr = LoadTypeLib(buffer, typeLib);
  // Short of memory the library's own type library went unread, not
  // missing: a file beside it must not stand in for it.
  if (hr == E_OUTOFMEMORY) {
    *typeLib = nullptr;
    return hr;
  }
  if (FAILED(hr)) {
    *typeLib = nullptr;
    if (extension + kExtensionAndTerminator > kModulePathUnits) return E_FAIL;
    wmemcpy(buffer + extension, kTypeLibExtension, kExtensionAndTerminator);
    hr = LoadTypeLib(buffer, typeLib);
    if (FAILED(hr)) {
      *typeLib = nullptr;
      return hr;
    }
  }

  *path = SysAllocString(buffer);
  return *path == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CModuleTypeLib::Load(HINSTANCE module, LPCOLESTR index) {
  HRESULT hr = LoadModuleTypeLib(module, index, path_.put(), library_.put());
  if (FAILED(hr)) return hr;

  Bstr helpFile;
  // Index -1 asks for the library's own documentation; without a help file, Register passes no
  // help folder.
  haveHelp_ = SUCCEEDED(library_->GetDocumentation(-1, nullptr, nullptr, nullptr, helpFile.put())) &&
              helpFile.get() != nullptr;
  if (haveHelp_) HelpDirectoryOf(helpFile.get(), helpDirectory_);

  TLIBATTR* attributes = nullptr;
  hr = library_->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  // The attributes are copied, so attributes() and Unregister need no runtime call after the
  // runtime's block is released.
  attributes_ = *attributes;
  library_->ReleaseTLibAttr(attributes);

  const UINT count = library_->GetTypeInfoCount();
  interfaces_.reserve(count);
  for (UINT i = 0; i < count; ++i) {
    TYPEKIND kind = TKIND_MAX;
    // Only interface and dispatch types are listed, in library order. A type whose kind cannot be
    // read is skipped, while failing to read a listed type's attributes fails the whole load.
    if (FAILED(library_->GetTypeInfoType(i, &kind)) || (kind != TKIND_INTERFACE && kind != TKIND_DISPATCH)) continue;
    ComPtr<ITypeInfo> info;
    hr = library_->GetTypeInfo(i, info.put());
    if (FAILED(hr)) return hr;
    TYPEATTR* type = nullptr;
    hr = info->GetTypeAttr(&type);
    if (FAILED(hr)) return hr;
    interfaces_.push_back(type->guid);
    info->ReleaseTypeAttr(type);
  }
  return S_OK;
}

HRESULT CModuleTypeLib::Register(const RegistrationScope& scope) const noexcept {
  if (!library_) return E_UNEXPECTED;
  // The runtime's signature takes a non-const string; the help folder goes only when Load found
  // one.
  return ChooseRegisterTypeLib(scope)(library_.get(), path_.get(),
                                      haveHelp_ ? const_cast<wchar_t*>(helpDirectory_) : nullptr);
}

HRESULT CModuleTypeLib::Unregister(const RegistrationScope& scope) const noexcept {
  if (!library_) return E_UNEXPECTED;
  if (scope.keepSharedKeys) return unregister_target_entry(attributes_, scope);
  return ChooseUnregisterTypeLib(scope)(attributes_.guid, attributes_.wMajorVerNum, attributes_.wMinorVerNum,
                                        attributes_.lcid, attributes_.syskind);
}

HRESULT RegisterModuleTypeLib(HINSTANCE module, LPCOLESTR index, const RegistrationScope& scope) noexcept {
  // Load may throw std::bad_alloc, so it runs inside at_boundary, as the exports do.
  return at_boundary([&]() -> HRESULT {
    CModuleTypeLib library;
    const HRESULT hr = library.Load(module, index);
    return FAILED(hr) ? hr : library.Register(scope);
  });
}

HRESULT UnregisterModuleTypeLib(HINSTANCE module, LPCOLESTR index, const RegistrationScope& scope) noexcept {
  return at_boundary([&]() -> HRESULT {
    CModuleTypeLib library;
    const HRESULT hr = library.Load(module, index);
    return FAILED(hr) ? hr : library.Unregister(scope);
  });
}
