#include "server/type_library.h"

#include <cwchar>

#include "control/automation_strings.h"
#include "framework/com_ptr.h"
#include "framework/module_file_name.h"
#include "framework/module_flags.h"
#include "framework/result_codes.h"

namespace {

// Room for the module path and an index suffix.
constexpr std::size_t kPathBufferUnits = 270;
constexpr wchar_t kTypeLibExtension[] = L".tlb";
constexpr std::size_t kExtensionAndTerminator = 5;

FARPROC automation_runtime_proc(const char* name) noexcept {
  HMODULE oleaut = GetModuleHandleW(L"OLEAUT32.DLL");
  return oleaut == nullptr ? nullptr : GetProcAddress(oleaut, name);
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
  hr = ChooseUnregisterTypeLib()(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                 attributes->lcid, attributes->syskind);
  typeLib->ReleaseTLibAttr(attributes);
  return hr;
}
