/*
 * Records registry state before a change and puts it back afterwards. SaveTree copies a whole key
 * with its values and subkeys, SaveKeyPresence notes only whether a key exists, and SaveValue
 * copies one value; each becomes an Item carrying its view bits. A save that fails returns the
 * registry error and records nothing. Restore walks the items from last to first, so when two
 * saves cover one place the earliest state is written last and wins.
 */
#include "registrar/registry_snapshot.h"

#include "base/registry_key.h"

namespace {

// Only the view bits of a caller's mask are stored: KEY_READ | KEY_WOW64_32KEY is kept as
// KEY_WOW64_32KEY, and each later open adds its own access.
constexpr REGSAM kViewBits = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

// The longest value name the registry allows, with its terminator.
constexpr DWORD kValueNameUnits = 16384;
// The longest key name, with its terminator.
constexpr DWORD kKeyNameUnits = 256;

// A failed query counts as not empty, so RestorePresence then leaves the key in place.
bool IsEmptyKey(HKEY key) noexcept {
  DWORD subkeys = 0;
  DWORD values = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS &&
         subkeys == 0 && values == 0;
}

}  // namespace

// Splits at the last backslash for the later removal of the leaf: "A\B\C" gives parent "A\B" and
// leaf "C"; with no backslash the parent stays empty and the leaf is the whole path.
CRegistrySnapshot::Item CRegistrySnapshot::Start(Kind kind, HKEY root, const std::wstring& path, REGSAM view) {
  Item item{kind, root, view & kViewBits, path, L"", path, false, {}, {}};
  const std::size_t slash = path.rfind(L'\\');
  if (slash != std::wstring::npos) {
    item.parent = path.substr(0, slash);
    item.leaf = path.substr(slash + 1);
  }
  return item;
}

LONG CRegistrySnapshot::ReadValues(HKEY key, std::vector<Value>& values) {
  // The longest name and data sizes are asked afresh before each value, so the buffers fit the
  // current contents.
  for (DWORD index = 0;; ++index) {
    DWORD nameUnits = 0;
    DWORD dataBytes = 0;
    LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameUnits,
                                   &dataBytes, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return status;
    Value value;
    std::wstring name(nameUnits + 1, L'\0');
    value.data.resize(dataBytes + sizeof(wchar_t));
    DWORD units = nameUnits + 1;
    DWORD bytes = static_cast<DWORD>(value.data.size());
    status = RegEnumValueW(key, index, &name[0], &units, nullptr, &value.type, value.data.data(), &bytes);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    name.resize(units);
    value.name = std::move(name);
    // Trimmed to the bytes the read actually returned.
    value.data.resize(bytes);
    values.push_back(std::move(value));
  }
}

// Appends keys depth first, each parent before its children, with paths relative to the saved
// root: the root is stored with an empty path and child C of B as "B\C", the order RestoreTree
// recreates them in.
LONG CRegistrySnapshot::ReadKey(HKEY key, const std::wstring& path, REGSAM view, std::vector<Key>& keys) {
  keys.push_back(Key{path, {}});
  LONG status = ReadValues(key, keys.back().values);
  if (status != ERROR_SUCCESS) return status;
  DWORD longest = 0;
  status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::wstring name(longest + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD units = longest + 1;
    status = RegEnumKeyExW(key, index, &name[0], &units, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    const std::wstring child(name.c_str(), units);
    CRegistryKey opened;
    // Children are opened in the same view as the saved root.
    status = opened.Open(key, child.c_str(), KEY_READ | view);
    if (status != ERROR_SUCCESS) return status;
    status = ReadKey(opened.handle(), path.empty() ? child : path + L"\\" + child, view, keys);
    if (status != ERROR_SUCCESS) return status;
  }
}

// A missing key is recorded with existed false, so Restore removes what the change created there.
LONG CRegistrySnapshot::SaveTree(HKEY root, const std::wstring& path, REGSAM view) {
  Item item = Start(Kind::Tree, root, path, view);
  CRegistryKey key;
  const LONG status = key.Open(root, path.c_str(), KEY_READ | item.view);
  if (status == ERROR_SUCCESS) {
    item.existed = true;
    const LONG read = ReadKey(key.handle(), L"", item.view, item.keys);
    if (read != ERROR_SUCCESS) return read;
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return status;
  }
  items_.push_back(std::move(item));
  return ERROR_SUCCESS;
}

LONG CRegistrySnapshot::SaveKeyPresence(HKEY root, const std::wstring& path, REGSAM view) {
  Item item = Start(Kind::Presence, root, path, view);
  CRegistryKey key;
  const LONG status = key.Open(root, path.c_str(), KEY_READ | item.view);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  item.existed = status == ERROR_SUCCESS;
  items_.push_back(std::move(item));
  return ERROR_SUCCESS;
}

// A null name stands for the key's default value; the first query sizes the data and the second
// reads it.
LONG CRegistrySnapshot::SaveValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  Item item = Start(Kind::OneValue, root, path, view);
  item.value.isDefault = name == nullptr;
  if (name != nullptr) item.value.name = name;
  CRegistryKey key;
  LONG status = key.Open(root, path.c_str(), KEY_READ | item.view);
  if (status == ERROR_SUCCESS) {
    DWORD bytes = 0;
    status = RegQueryValueExW(key.handle(), name, nullptr, &item.value.type, nullptr, &bytes);
    if (status == ERROR_SUCCESS) {
      item.value.data.resize(bytes);
      status = RegQueryValueExW(key.handle(), name, nullptr, &item.value.type, item.value.data.data(), &bytes);
      if (status != ERROR_SUCCESS) return status;
      item.value.data.resize(bytes);
      item.existed = true;
    }
  }
  // ERROR_FILE_NOT_FOUND from the open or the query means there was nothing to save, and Restore
  // will delete the value.
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return status;
  items_.push_back(std::move(item));
  return ERROR_SUCCESS;
}

// Every item is tried even after failures; the count returned is the items not put back in full.
int CRegistrySnapshot::Restore() noexcept {
  int failures = 0;
  for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
    bool restored = true;
    switch (item->kind) {
      case Kind::Tree: restored = RestoreTree(*item); break;
      case Kind::Presence: restored = RestorePresence(*item); break;
      case Kind::OneValue: restored = RestoreValue(*item); break;
    }
    if (!restored) ++failures;
  }
  return failures;
}

bool CRegistrySnapshot::RestoreTree(const Item& item) noexcept {
  // The key is emptied in place and filled again from the saved parts.
  CRegistryKey key;
  LONG status = key.Open(item.root, item.path.c_str(), KEY_READ | KEY_WRITE | item.view);
  if (status == ERROR_SUCCESS) {
    wchar_t subkey[kKeyNameUnits];
    DWORD units = kKeyNameUnits;
    // Always index 0 because each removal shifts the rest down; units is reset because each call
    // overwrites it.
    while (RegEnumKeyExW(key.handle(), 0, subkey, &units, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      if (key.RemoveTree(subkey) != ERROR_SUCCESS) return false;
      units = kKeyNameUnits;
    }
    wchar_t name[kValueNameUnits];
    units = kValueNameUnits;
    while (RegEnumValueW(key.handle(), 0, name, &units, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
      if (RegDeleteValueW(key.handle(), name) != ERROR_SUCCESS) return false;
      units = kValueNameUnits;
    }
  } else if (status != ERROR_FILE_NOT_FOUND) {
    return false;
  }
  // A key absent at save time is now empty or missing, and RestorePresence deletes it only when
  // empty.
  if (!item.existed) {
    key.Close();
    return RestorePresence(item);
  }
  // The key existed at save time but the change removed it, so it is made again.
  if (status != ERROR_SUCCESS) {
    status = key.Create(item.root, item.path.c_str(), KEY_READ | KEY_WRITE | item.view);
    if (status != ERROR_SUCCESS) return false;
  }
  bool whole = true;
  for (const Key& saved : item.keys) {
    CRegistryKey made;
    // The saved root, with its empty path, is reopened as the key itself; the others are created
    // in ReadKey's parent-first order.
    status = saved.path.empty() ? made.Open(key.handle(), nullptr, KEY_WRITE | item.view)
                                : made.Create(key.handle(), saved.path.c_str(), KEY_WRITE | item.view);
    // A failure marks the restore as partial, but the remaining keys and values are still written.
    if (status != ERROR_SUCCESS) {
      whole = false;
      continue;
    }
    for (const Value& value : saved.values) {
      if (RegSetValueExW(made.handle(), value.name.c_str(), 0, value.type, value.data.data(),
                         static_cast<DWORD>(value.data.size())) != ERROR_SUCCESS) {
        whole = false;
      }
    }
  }
  return whole;
}

bool CRegistrySnapshot::RestorePresence(const Item& item) noexcept {
  // Only a creation is undone; a key that existed at save time needs nothing.
  if (item.existed) return true;
  CRegistryKey key;
  const LONG status = key.Open(item.root, item.path.c_str(), KEY_READ | item.view);
  if (status == ERROR_FILE_NOT_FOUND) return true;
  if (status != ERROR_SUCCESS) return false;
  // A key made by the call and filled since by someone else stays.
  if (!IsEmptyKey(key.handle())) return true;
  key.Close();
  CRegistryKey parent;
  // Only the leaf is removed, through the parent path split off in Start.
  if (parent.Open(item.root, item.parent.c_str(), KEY_READ | KEY_WRITE | item.view) != ERROR_SUCCESS) return false;
  return parent.RemoveSubkey(item.leaf.c_str()) == ERROR_SUCCESS;
}

bool CRegistrySnapshot::RestoreValue(const Item& item) noexcept {
  CRegistryKey key;
  const LONG status = key.Open(item.root, item.path.c_str(), KEY_SET_VALUE | item.view);
  // A missing key is success only when the value did not exist at save time, since then nothing
  // needs deleting.
  if (status == ERROR_FILE_NOT_FOUND) return !item.existed;
  if (status != ERROR_SUCCESS) return false;
  const wchar_t* name = item.value.isDefault ? nullptr : item.value.name.c_str();
  if (item.existed) {
    return RegSetValueExW(key.handle(), name, 0, item.value.type, item.value.data.data(),
                          static_cast<DWORD>(item.value.data.size())) == ERROR_SUCCESS;
  }
  const LONG deleted = RegDeleteValueW(key.handle(), name);
  // A value made by the change is deleted; finding it already gone also counts as restored.
  return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}
