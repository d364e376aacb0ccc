// Records what the library's own registration writes below the classes
// root, as registry rows of a Windows Installer package: the registration
// runs with the classes root pointed at a scratch key, and the scratch key
// is read back. Run at build time under Wine, like the type-library writer,
// so that the installer and regsvr32 write what one reader of the scripts
// and the platform's type-library registration decided.
//
// usage: installer_rows.exe LIBRARY OWN_ROWS SHARED_ROWS
//   OWN_ROWS: the rows of this build alone (keys each registry view keeps
//   apart, and values naming the library file); SHARED_ROWS: the rows of
//   keys both views share, the link scheme's command and icon among them,
//   which the two architectures' packages install through one shared
//   component.
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "base/registry_key.h"
#include "registrar/registry_snapshot.h"
#include "registrar/registry_views.h"
#include "server/registration.h"

namespace {

constexpr DWORD kPathUnits = 32768;
constexpr DWORD kKeyNameUnits = 256;
constexpr int kGuidTextUnits = 39;

struct Row {
  bool shared;
  std::string element;
};

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], bytes, nullptr, nullptr);
  return out;
}

std::string attribute(const char* name, const std::wstring& value) {
  std::string escaped;
  for (const char c : utf8(value)) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      default: escaped += c;
    }
  }
  return std::string(" ") + name + "=\"" + escaped + "\"";
}

// Text as the installer's formatted strings read it: brackets would name
// properties.
std::wstring escape_brackets(const std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    if (c == L'[') {
      out += L"[\\[]";
    } else if (c == L']') {
      out += L"[\\]]";
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring upper(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// A value as an installer's formatted string: every mention of `file` (in
// any letter case) becomes the installed file's reference `fileReference`,
// and a leading '#' would be read as a number.
std::wstring formatted(const std::wstring& text, const std::wstring& file, const std::wstring& fileReference) {
  const std::wstring textUpper = upper(text);
  const std::wstring fileUpper = upper(file);
  std::wstring out;
  std::size_t from = 0;
  std::size_t at = fileUpper.empty() ? std::wstring::npos : textUpper.find(fileUpper);
  while (at != std::wstring::npos) {
    out += escape_brackets(text.substr(from, at - from)) + fileReference;
    from = at + file.size();
    at = textUpper.find(fileUpper, from);
  }
  out += escape_brackets(text.substr(from));
  return !out.empty() && out[0] == L'#' ? L"#" + out : out;
}

bool same_text(const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) == 0; }

class Recorder {
 public:
  Recorder(std::wstring library, std::wstring folder)
      : library_(std::move(library)), folder_(std::move(folder)), handler_(folder_ + L"\\" + kLinkHandlerName) {}

  // Every key below `key`; false on a value the installer source cannot take.
  bool Walk(HKEY key, const std::wstring& path) {
    bool wrote = false;
    if (!Values(key, path, wrote)) return false;
    bool hasSubkeys = false;
    wchar_t name[kKeyNameUnits];
    for (DWORD index = 0;; ++index) {
      DWORD units = kKeyNameUnits;
      if (RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      hasSubkeys = true;
      CRegistryKey child;
      if (child.Open(key, name, KEY_READ) != ERROR_SUCCESS) return Fail(L"cannot open " + path + L"\\" + name);
      if (!Walk(child.handle(), path.empty() ? name : path + L"\\" + name)) return false;
    }
    // A key that holds nothing is still created, and removed on uninstall.
    if (!wrote && !hasSubkeys && !path.empty()) Add(path, L"*", false, L"", "string", false);
    return true;
  }

  const std::vector<Row>& rows() const { return rows_; }

 private:
  bool Values(HKEY key, const std::wstring& path, bool& wrote) {
    for (DWORD index = 0;; ++index) {
      wchar_t name[kKeyNameUnits * 64];
      DWORD nameUnits = sizeof(name) / sizeof(name[0]);
      std::vector<BYTE> data(kPathUnits * sizeof(wchar_t));
      DWORD bytes = static_cast<DWORD>(data.size());
      DWORD type = 0;
      const LONG status = RegEnumValueW(key, index, name, &nameUnits, nullptr, &type, data.data(), &bytes);
      if (status == ERROR_NO_MORE_ITEMS) return true;
      if (status != ERROR_SUCCESS) return Fail(L"cannot read a value of " + path);
      const bool isDefault = nameUnits == 0;
      if (type == REG_DWORD && bytes == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof(number));
        Add(path, std::wstring(name, nameUnits), isDefault, std::to_wstring(number), "integer", false);
        wrote = true;
        continue;
      }
      if (type != REG_SZ) return Fail(L"a value type the installer source does not take, in " + path);
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), bytes / sizeof(wchar_t));
      text.resize(wcsnlen(text.c_str(), text.size()));
      // The folder the package puts the file in: two packages sharing the
      // key cannot agree on it, and the registration's readers do not need it.
      if (same_text(text, folder_) || same_text(text, folder_ + L"\\")) continue;
      // The link handler is named inside commands and icon references. Both
      // packages install one and the same handler file, so a value naming
      // it is the same in both, and stays while either package does.
      const bool namesLibrary = same_text(text, library_);
      const std::wstring value = namesLibrary
                                     ? L"[#Tessavo1.dll]"
                                     : formatted(text, handler_, std::wstring(L"[#") + kLinkHandlerName + L"]");
      Add(path, std::wstring(name, nameUnits), isDefault, value, "string", namesLibrary);
      wrote = true;
    }
  }

  void Add(const std::wstring& path, const std::wstring& name, bool isDefault, const std::wstring& value,
           const char* type, bool namesLibrary) {
    const std::wstring top = path.substr(0, path.find(L'\\'));
    std::string element = "<RegistryValue Root=\"HKCR\"" + attribute("Key", path) + " Type=\"" + type + "\"";
    if (!isDefault) element += attribute("Name", name);
    element += attribute("Value", value) + "/>";
    rows_.push_back(Row{IsSharedClassesKey(top.c_str()) && !namesLibrary, element});
  }

  bool Fail(const std::wstring& why) {
    std::fprintf(stderr, "installer_rows: %s\n", utf8(why).c_str());
    return false;
  }

  std::wstring library_;
  std::wstring folder_;
  std::wstring handler_;
  std::vector<Row> rows_;
};

std::wstring guid_text(const GUID& guid) {
  wchar_t text[kGuidTextUnits] = {};
  StringFromGUID2(guid, text, kGuidTextUnits);
  return text;
}

// The interfaces the type library describes: the platform registers them
// in both registry views, and the other view's keys bypass the redirected
// classes root, so they are put back afterwards.
bool SaveOtherViewInterfaces(const std::wstring& library, CRegistrySnapshot& snapshot) {
  ITypeLib* typeLib = nullptr;
  if (FAILED(LoadTypeLibEx(library.c_str(), REGKIND_NONE, &typeLib))) return false;
  bool saved = true;
  for (UINT i = 0; i < typeLib->GetTypeInfoCount(); ++i) {
    ITypeInfo* info = nullptr;
    if (FAILED(typeLib->GetTypeInfo(i, &info))) continue;
    TYPEATTR* type = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&type))) {
      for (const REGSAM view : {static_cast<REGSAM>(KEY_WOW64_32KEY), static_cast<REGSAM>(KEY_WOW64_64KEY)}) {
        saved = saved && snapshot.SaveTree(HKEY_CLASSES_ROOT, L"Interface\\" + guid_text(type->guid), view) ==
                             ERROR_SUCCESS;
      }
      info->ReleaseTypeAttr(type);
    }
    info->Release();
  }
  typeLib->Release();
  return saved;
}

bool WriteRows(const std::vector<Row>& rows, bool shared, const wchar_t* file) {
  std::ofstream out(utf8(file), std::ios::binary);
  bool first = true;
  for (const Row& row : rows) {
    if (row.shared != shared) continue;
    std::string element = row.element;
    // The shared component's key path: its first row.
    if (shared && first) element.insert(element.size() - 2, " KeyPath=\"yes\"");
    out << element << "\n";
    first = false;
  }
  return static_cast<bool>(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: installer_rows.exe LIBRARY OWN_ROWS SHARED_ROWS\n");
    return 2;
  }
  if (FAILED(CoInitialize(nullptr))) return 1;
  HMODULE module = LoadLibraryW(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "installer_rows: the library does not load\n");
    return 1;
  }
  std::vector<wchar_t> path(kPathUnits);
  const DWORD units = GetModuleFileNameW(module, path.data(), kPathUnits);
  const std::wstring library(path.data(), units);
  const std::wstring folder = library.substr(0, library.rfind(L'\\'));

  CRegistrySnapshot snapshot;
  if (!SaveOtherViewInterfaces(library, snapshot)) {
    std::fprintf(stderr, "installer_rows: the type library's interfaces cannot be read\n");
    return 1;
  }
  const std::wstring scratchPath = L"Software\\Tessavo installer rows " + std::to_wstring(GetCurrentProcessId());
  CRegistryKey scratch;
  if (scratch.Create(HKEY_CURRENT_USER, scratchPath.c_str(), KEY_ALL_ACCESS) != ERROR_SUCCESS) return 1;

  using RegisterFn = HRESULT(WINAPI*)();
  const auto registerServer =
      reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
  HRESULT hr = E_FAIL;
  if (registerServer != nullptr && RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch.handle()) == ERROR_SUCCESS) {
    hr = registerServer();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
  }
  snapshot.Restore();

  Recorder recorder(library, folder);
  const bool walked = SUCCEEDED(hr) && recorder.Walk(scratch.handle(), L"");
  scratch.Close();
  RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, scratchPath.c_str());
  FreeLibrary(module);
  CoUninitialize();
  if (FAILED(hr)) {
    std::fprintf(stderr, "installer_rows: registration failed with %08lx\n", static_cast<unsigned long>(hr));
    return 1;
  }
  if (!walked || recorder.rows().empty()) return 1;
  if (!WriteRows(recorder.rows(), false, argv[2]) || !WriteRows(recorder.rows(), true, argv[3])) return 1;
  return 0;
}
