// The cost of one DllRegisterServer + DllUnregisterServer cycle of the built
// Tessavo1.dll (machine-wide) beside its peer measured in the same run:
// raw registry calls that create and delete the same keys with the same
// values, read from the registry after one registration.
// usage: bench_register [library path]
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "guid_text.h"
#include "server_library.h"
#include "side_by_side.h"

namespace {

using testing_support::SideBySide;

// Handed to MeasureSideBySide with kSliceSeconds, and to PrintSideBySide as the count of rounds.
constexpr int kRounds = 5;
constexpr double kSliceSeconds = 0.3;
constexpr DWORD kMaxName = 256;  // registry key names are at most 255 units

// The trees registration writes below the classes root.
const wchar_t* const kRoots[] = {
    L"Tessavo1.TessavoCtrl.1",
    L"Tessavo1.TessavoCtrl",
    L"CLSID\\" TESSAVO_CLSID_TESSAVOCTRL_TEXT,
    L"TypeLib\\" TESSAVO_LIBID_TESSAVO1LIB_TEXT,
    L"Interface\\" TESSAVO_IID_ITESSAVOCTRL_TEXT,
    L"Interface\\" TESSAVO_DIID_ITESSAVOCTRLEVENTS_TEXT,
};

// One registry value as RegEnumValueW gives it: raw bytes and their type, so RawCycle can write it
// back unchanged.
struct Value {
  std::wstring name;
  DWORD type;
  std::vector<BYTE> data;
};

// `path` is relative to HKEY_CLASSES_ROOT.
struct Key {
  std::wstring path;
  std::vector<Value> values;
};

// The library beside this executable: the "+ 1" keeps the trailing separator, and with no
// separator npos + 1 wraps to 0, leaving just "Tessavo1.dll".
std::wstring default_library() {
  wchar_t self[MAX_PATH];
  const DWORD units = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, units);
  return path.substr(0, path.find_last_of(L"\\/") + 1) + L"Tessavo1.dll";
}

// The class key alone decides whether the control counts as registered, both before the run and
// after the unload.
bool registered() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\" TESSAVO_CLSID_TESSAVOCTRL_TEXT, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Appends `path` and every key below it, parents first, with their values.
void Capture(const std::wstring& path, std::vector<Key>& keys) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  Key captured{path, {}};
  // Two passes per value: the first, with no data buffer, only reports the size in bytes; the
  // second fills a buffer of that size.
  for (DWORD i = 0;; ++i) {
    wchar_t name[16384];
    DWORD name_units = 16384, type = 0, bytes = 0;
    if (RegEnumValueW(key, i, name, &name_units, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) break;
    Value value{std::wstring(name, name_units), type, std::vector<BYTE>(bytes)};
    // The first call overwrote name_units with the name's length, so it must be reset before
    // asking again.
    name_units = 16384;
    RegEnumValueW(key, i, name, &name_units, nullptr, &type, value.data.data(), &bytes);
    captured.values.push_back(value);
  }
  keys.push_back(captured);
  // Child names are gathered and the key closed before recursing, so open handles do not pile up
  // with the tree's depth.
  std::vector<std::wstring> children;
  for (DWORD i = 0;; ++i) {
    wchar_t name[kMaxName];
    DWORD units = kMaxName;
    if (RegEnumKeyExW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.emplace_back(name, units);
  }
  RegCloseKey(key);
  // Recursing only after pushing this key gives parents-first order, which RawCycle relies on for
  // both creating and deleting.
  for (const std::wstring& child : children) Capture(path + L"\\" + child, keys);
}

// The peer: the same keys and values written and removed one call at a time.
bool RawCycle(const std::vector<Key>& keys) {
  bool ok = true;
  for (const Key& k : keys) {
    HKEY key = nullptr;
    // A key that cannot be created ends the cycle with false at once.
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, k.path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    for (const Value& v : k.values) {
      // The call comes before `&& ok` so every value is still written after an earlier failure.
      ok = RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())) ==
               ERROR_SUCCESS &&
           ok;
    }
    RegCloseKey(key);
  }
  // Reverse order deletes children before their parents; RegDeleteKeyW cannot remove a key that
  // still has subkeys.
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) {
    ok = RegDeleteKeyW(HKEY_CLASSES_ROOT, k->path.c_str()) == ERROR_SUCCESS && ok;
  }
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring library = argc > 1 ? argv[1] : default_library();
  // A registration already in place would be removed by the measured cycles, and the final check
  // could not tell it apart.
  if (registered()) {
    std::fprintf(stderr, "the control is registered already; unregister it first\n");
    return 2;
  }
  testing_support::ServerLibrary module(library);
  if (!module.loaded()) {
    std::fprintf(stderr, "cannot load %ls\n", library.c_str());
    return 2;
  }
  const auto register_server = [&] { return module.Register(); };
  const auto unregister_server = [&] { return module.Unregister(); };

  std::vector<Key> keys;
  // Unregistration runs even if registration failed, so a partial registration is undone before
  // the check below.
  if (SUCCEEDED(register_server())) {
    for (const wchar_t* root : kRoots) Capture(root, keys);
  }
  unregister_server();
  int status = 0;
  // Nothing captured, or the class key surviving unregistration, leaves no trustworthy key set for
  // the peer.
  if (keys.empty() || registered()) {
    std::fprintf(stderr, "cannot read what registration writes\n");
    status = 1;
  } else {
    const std::vector<SideBySide> pairs = {
        {"DllRegisterServer + DllUnregisterServer", "raw registry calls, same " + std::to_string(keys.size()) + " keys",
         [&] { return SUCCEEDED(register_server()) && SUCCEEDED(unregister_server()); }, [&] { return RawCycle(keys); },
         0},
    };
    const auto results = testing_support::MeasureSideBySide(pairs, kRounds, kSliceSeconds);
    if (!testing_support::PrintSideBySide("bench_register", pairs, results, kRounds)) status = 1;
  }
  // The library is unloaded before the last check, so that check sees the registry as the run
  // leaves it.
  module.Unload();
  if (registered()) {
    std::fprintf(stderr, "the registry was left with the control registered\n");
    return 1;
  }
  return status;
}
