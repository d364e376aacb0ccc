#pragma once
// The parts of the registry one registration may change, read before it
// changes anything, so that a failure half-way can put them back. Reading
// allocates and may throw std::bad_alloc; putting back allocates nothing.
#include <windows.h>

#include <string>
#include <vector>

class CRegistrySnapshot {
 public:
  CRegistrySnapshot() = default;
  CRegistrySnapshot(const CRegistrySnapshot&) = delete;
  CRegistrySnapshot& operator=(const CRegistrySnapshot&) = delete;

  // `path` below the predefined `root`, in registry view `view` (0: the
  // process's own). A failure to read what exists comes back as a registry
  // status; a key that is not there is recorded as absent.
  // The key with all its subkeys and values.
  LONG SaveTree(HKEY root, const std::wstring& path, REGSAM view);
  // Whether the key exists; putting back removes it again when it was made
  // and is left empty.
  LONG SaveKeyPresence(HKEY root, const std::wstring& path, REGSAM view);
  // One value of the key (a null name: its default value).
  LONG SaveValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view);

  // Puts every saved part back, newest first. Best effort: what cannot be
  // put back is left as it is; the count of such failures is returned.
  int Restore() noexcept;

  std::size_t size() const { return items_.size(); }

 private:
  struct Value {
    std::wstring name;
    bool isDefault = false;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
  };
  struct Key {
    std::wstring path;  // below the item's key; "" for the key itself
    std::vector<Value> values;
  };
  enum class Kind { Tree, Presence, OneValue };
  struct Item {
    Kind kind;
    HKEY root;
    REGSAM view;
    std::wstring path;
    std::wstring parent;  // `path` up to its last backslash
    std::wstring leaf;    // `path` after it
    bool existed = false;
    std::vector<Key> keys;  // Tree: the key and its subkeys, parents first
    Value value;            // OneValue
  };

  static Item Start(Kind kind, HKEY root, const std::wstring& path, REGSAM view);
  static LONG ReadKey(HKEY key, const std::wstring& path, REGSAM view, std::vector<Key>& keys);
  static LONG ReadValues(HKEY key, std::vector<Value>& values);
  static bool RestoreTree(const Item& item) noexcept;
  static bool RestorePresence(const Item& item) noexcept;
  static bool RestoreValue(const Item& item) noexcept;

  std::vector<Item> items_;
};
