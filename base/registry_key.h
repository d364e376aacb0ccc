#pragma once
// CRegistryKey holds at most one open registry key and closes it when it goes.
// Every operation returns the registry's own status (0 = success), unchanged.
#include <windows.h>

class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  // Opens an existing key (a null name opens a second handle to `parent`).
  // On failure the key held before stays held.
  LONG Open(HKEY parent, const wchar_t* name, REGSAM access);
  // Creates the key, or opens it when it exists. Failure keeps the old key.
  LONG Create(HKEY parent, const wchar_t* name, REGSAM access);
  // Status of closing the held key; 0 when nothing is held.
  LONG Close();

  // A null value name is the key's default value.
  LONG SetText(const wchar_t* valueName, const wchar_t* text, DWORD type);
  LONG SetNumber(const wchar_t* valueName, DWORD number);
  // `list` is NUL-terminated strings ended by an empty one; the value ends
  // at the first empty string.
  LONG SetTextList(const wchar_t* valueName, const wchar_t* list);

  // Deletes a direct subkey that has no subkeys of its own.
  LONG RemoveSubkey(const wchar_t* name);
  // Deletes a direct subkey with everything below it, deepest keys first.
  LONG RemoveTree(const wchar_t* name);

  HKEY handle() const { return handle_; }
  REGSAM view() const { return view_; }

  // For BorrowedKey only: puts in, or takes out, a handle this holder must not close.
  void Attach(HKEY handle) {
    handle_ = handle;
    view_ = 0;
  }
  void Detach() {
    handle_ = nullptr;
    view_ = 0;
  }

 private:
  static constexpr REGSAM kViewBits = KEY_WOW64_64KEY | KEY_WOW64_32KEY;

  void Hold(HKEY opened, REGSAM access);

  HKEY handle_ = nullptr;
  REGSAM view_ = 0;
};

// Lends a handle owned elsewhere (often a predefined root) to a holder for
// one operation; the handle is never closed through it.
class BorrowedKey {
 public:
  explicit BorrowedKey(HKEY handle) { key_.Attach(handle); }
  ~BorrowedKey() { key_.Detach(); }
  BorrowedKey(const BorrowedKey&) = delete;
  BorrowedKey& operator=(const BorrowedKey&) = delete;

  CRegistryKey& get() { return key_; }
  CRegistryKey* operator->() { return &key_; }

 private:
  CRegistryKey key_;
};
