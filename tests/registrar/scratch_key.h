#pragma once
// A registry key that belongs to one test: root\base\<unique leaf>, removed
// with everything below it when the test ends. The base key is removed too
// once no scratch key is left in it.
#include <windows.h>

#include <string>

namespace registrar_testing {

class ScratchKey {
 public:
  // `rootName` is the script's name for `root` ("HKCU", "HKLM", ...).
  explicit ScratchKey(HKEY root = HKEY_CURRENT_USER, std::wstring base = L"Software\\TessavoTests",
                      std::wstring rootName = L"HKCU");
  ~ScratchKey();
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  HKEY root() const { return root_; }
  const std::wstring& leaf() const { return leaf_; }
  // base\leaf, below the root.
  const std::wstring& path() const { return path_; }
  // An open handle with full access, owned by the scratch key.
  HKEY handle() const { return handle_; }

  // A script that puts `body` inside this key and describes nothing else:
  // every key on the way is "NoRemove".
  std::wstring Script(const std::wstring& body) const;
  // The key's contents in the form of DumpTree.
  std::wstring Dump() const;

  // Makes sub\path below the scratch key (and every key on the way).
  void AddKey(const std::wstring& subpath) const;
  void AddText(const std::wstring& subpath, const std::wstring& name, const std::wstring& text) const;
  // Removes everything below the scratch key, keeping the key itself.
  void Empty() const;

 private:
  HKEY root_;
  std::wstring base_;
  std::wstring rootName_;
  std::wstring leaf_;
  std::wstring path_;
  HKEY handle_ = nullptr;
};

// "root { NoRemove a { NoRemove b { body } } }" for path a\b.
std::wstring WrapInKeys(const std::wstring& rootName, const std::wstring& path, const std::wstring& body);

// A name no other scratch key of any test process uses.
std::wstring UniqueName();

}  // namespace registrar_testing
