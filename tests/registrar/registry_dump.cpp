/*
 * Turns a registry subtree into sorted text. DumpTree starts DumpKey at the given path, and
 * DumpKey opens each key read-only through OpenedKey, writes its header and its values from
 * ValueLines as rendered by Render, then recurses depth-first into SubkeyNames. Sorting values and
 * subkeys makes the text independent of enumeration order, so two dumps of the same contents
 * compare equal. KeyExists shares OpenedKey and keeps no handle open.
 */
#include "registry_dump.h"

#include <algorithm>
#include <cstdio>

namespace registrar_testing {

namespace {

class OpenedKey {
 public:
  // An empty path opens the root itself; any failure leaves key_ null, which callers treat as a
  // missing key.
  OpenedKey(HKEY root, const std::wstring& path) {
    if (RegOpenKeyExW(root, path.empty() ? nullptr : path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~OpenedKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::wstring Hex(const std::vector<BYTE>& bytes) {
  std::wstring text;
  wchar_t pair[3];
  for (BYTE b : bytes) {
    // A buffer of 3 holds two hex digits and the terminator, so the byte 0xFE appends "fe".
    std::swprintf(pair, 3, L"%02x", b);
    text += pair;
  }
  return text;
}

std::wstring Units(const std::vector<BYTE>& bytes) {
  // An odd trailing byte is dropped: 5 bytes give 2 units.
  std::wstring units(bytes.size() / 2, L'\0');
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(units.size() * 2),
            reinterpret_cast<BYTE*>(&units[0]));
  return units;
}

std::wstring Render(DWORD type, const std::vector<BYTE>& bytes) {
  const bool even = bytes.size() % 2 == 0;
  if (type == REG_SZ && even && !bytes.empty()) {
    const std::wstring units = Units(bytes);
    // Only a string whose single NUL is its last unit renders as sz: the 4 bytes of "a" plus NUL
    // give units a,NUL and "sz:a", while a string with a second NUL or with none falls through to
    // the type<N>: form.
    if (units.find(L'\0') == units.size() - 1) return L"sz:" + units.substr(0, units.size() - 1);
  }
  if (type == REG_DWORD && bytes.size() == 4) {
    DWORD n = 0;
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<BYTE*>(&n));
    return L"dword:" + std::to_wstring(n);
  }
  if (type == REG_BINARY) return L"hex:" + Hex(bytes);
  if (type == REG_MULTI_SZ && even) {
    std::wstring units = Units(bytes);
    std::replace(units.begin(), units.end(), L'\0', L'|');
    return L"multi:" + units;
  }
  return L"type" + std::to_wstring(type) + L":" + Hex(bytes);
}

std::vector<std::wstring> ValueLines(HKEY key) {
  DWORD count = 0, longestName = 0, longestData = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                   nullptr, nullptr);
  std::vector<std::wstring> lines;
  for (DWORD i = 0; i < count; ++i) {
    // The longest sizes are padded by one, leaving room for the name's terminator.
    std::wstring name(longestName + 1, L'\0');
    std::vector<BYTE> data(longestData + 1);
    DWORD nameUnits = longestName + 1, dataBytes = longestData + 1, type = 0;
    if (RegEnumValueW(key, i, &name[0], &nameUnits, nullptr, &type, data.data(), &dataBytes) != ERROR_SUCCESS)
      continue;
    // On success the counts hold the name's length without terminator and the data's size, so both
    // buffers are cut to what was read.
    name.resize(nameUnits);
    data.resize(dataBytes);
    lines.push_back((name.empty() ? L"@" : name) + L"=" + Render(type, data));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD units = 256;
    if (RegEnumKeyExW(key, i, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, units);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void DumpKey(HKEY root, const std::wstring& path, const std::wstring& relative,
             const std::vector<std::wstring>& skip, std::wstring& out) {
  OpenedKey key(root, path);
  if (key.get() == nullptr) return;
  out += L"[" + relative + L"]\n";
  for (const std::wstring& line : ValueLines(key.get())) out += line + L"\n";
  for (const std::wstring& name : SubkeyNames(key.get())) {
    const std::wstring childRelative = relative.empty() ? name : relative + L"\\" + name;
    if (std::find(skip.begin(), skip.end(), childRelative) != skip.end()) continue;
    DumpKey(root, path.empty() ? name : path + L"\\" + name, childRelative, skip, out);
  }
}

}  // namespace

std::wstring DumpTree(HKEY root, const std::wstring& path, const std::vector<std::wstring>& skip) {
  std::wstring out;
  DumpKey(root, path, L"", skip, out);
  return out;
}

bool KeyExists(HKEY root, const std::wstring& path) { return OpenedKey(root, path).get() != nullptr; }

}  // namespace registrar_testing
