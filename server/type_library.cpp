#include "server/type_library.h"

#include <cwchar>

#include "control/automation_strings.h"
#include "framework/com_ptr.h"
#include "framework/module_file_name.h"
#include "framework/module_flags.h"
#include "framework/result_codes.h"
#include "registrar/registry_key.h"

namespace {

// Room for the module path and an index suffix.
constexpr std::size_t kPathBufferUnits = 270;
constexpr wchar_t kTypeLibExtension[] = L".tlb";
constexpr std::size_t kExtensionAndTerminator = 5;

FARPROC automation_runtime_proc(const char* name) noexcept {
  HMODULE oleaut = GetModuleHandleW(L"OLEAUT32.DLL");
  return oleaut == nullptr ? nullptr : GetProcAddress(oleaut, name);
}

constexpr int kGuidTextUnits = 39;
// "TypeLib\{guid}\65535.65535\ffffffff\win64" fits.
constexpr int kKeyPathUnits = 96;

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
HRESULT unregister_target_entry(const TLIBATTR& library) noexcept {
  // The classes key registration writes to now: the current user's after
  // DllInstall("user"), else the machine's.
  CRegistryKey userClasses;
  HKEY classes = HKEY_CLASSES_ROOT;
  if (perUserRegistration) {
    const LONG opened = userClasses.Open(HKEY_CURRENT_USER, L"Software\\Classes", KEY_READ | KEY_WRITE);
    if (opened != ERROR_SUCCESS) return HResultFromStatus(opened);
    classes = userClasses.handle();
  }
  wchar_t libraryText[kGuidTextUnits] = {};
  StringFromGUID2(library.guid, libraryText, kGuidTextUnits);
  wchar_t localeKey[kKeyPathUnits];
  wsprintfW(localeKey, L"TypeLib\\%s\\%u.%u\\%lx", libraryText, library.wMajorVerNum, library.wMinorVerNum,
            static_cast<unsigned long>(library.lcid));
  wchar_t targetKey[kKeyPathUnits];
  wsprintfW(targetKey, L"%s\\%s", localeKey, target_key_name(library.syskind));
  const LONG status = RegDeleteTreeW(classes, targetKey);
  // RegDeleteKeyW leaves a key that still has subkeys.
  if (status == ERROR_SUCCESS) RegDeleteKeyW(classes, localeKey);
  return status == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromStatus(status);
}

}  // namespace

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
  std::size_t cut = 0;
  for (std::size_t i = 0; directory[i] != L'\0'; ++i) {
    if (directory[i] == L'\\' || directory[i] == L'/' || directory[i] == L':') cut = i + 1;
  }
  directory[cut] = L'\0';
}

RegisterTypeLibFn ChooseRegisterTypeLib() noexcept {
  if (perUserRegistration) {
    if (FARPROC proc = automation_runtime_proc("RegisterTypeLibForUser")) {
      return reinterpret_cast<RegisterTypeLibFn>(reinterpret_cast<void*>(proc));
    }
  }
  return &RegisterTypeLib;
}

UnregisterTypeLibFn ChooseUnregisterTypeLib() noexcept {
  if (perUserRegistration) {
    if (FARPROC proc = automation_runtime_proc("UnRegisterTypeLibForUser")) {
      return reinterpret_cast<UnregisterTypeLibFn>(reinterpret_cast<void*>(proc));
    }
  }
  return &UnRegisterTypeLib;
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

  const std::size_t extension = TypeLibExtensionPosition(buffer);
  if (index != nullptr) {
    const std::size_t indexLength = static_cast<std::size_t>(lstrlenW(index));
    const std::size_t total = length + indexLength;
    if (total < length || total < indexLength || total >= kPathBufferUnits) return E_FAIL;
    wmemcpy(buffer + length, index, indexLength + 1);
  }

  HRESULT hr = LoadTypeLib(buffer, typeLib);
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

HRESULT RegisterModuleTypeLib(HINSTANCE module, LPCOLESTR index) noexcept {
  Bstr path;
  ComPtr<ITypeLib> typeLib;
  HRESULT hr = LoadModuleTypeLib(module, index, path.put(), typeLib.put());
  if (FAILED(hr)) return hr;

  Bstr helpFile;
  wchar_t helpDirectory[kHelpDirUnits];
  const bool haveHelp = SUCCEEDED(typeLib->GetDocumentation(-1, nullptr, nullptr, nullptr, helpFile.put())) &&
                        helpFile.get() != nullptr;
  if (haveHelp) HelpDirectoryOf(helpFile.get(), helpDirectory);

  return ChooseRegisterTypeLib()(typeLib.get(), path.get(), haveHelp ? helpDirectory : nullptr);
}

HRESULT UnregisterModuleTypeLib(HINSTANCE module, LPCOLESTR index) noexcept {
  Bstr path;
  ComPtr<ITypeLib> typeLib;
  HRESULT hr = LoadModuleTypeLib(module, index, path.put(), typeLib.put());
  if (FAILED(hr)) return hr;

  TLIBATTR* attributes = nullptr;
  hr = typeLib->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  hr = keepSharedClassKeys ? unregister_target_entry(*attributes)
                           : ChooseUnregisterTypeLib()(attributes->guid, attributes->wMajorVerNum,
                                                       attributes->wMinorVerNum, attributes->lcid, attributes->syskind);
  typeLib->ReleaseTLibAttr(attributes);
  return hr;
}
