#pragma once
// The built server library (or a copy of it) loaded into the test program,
// with its exports callable; freed again when the holder goes.
#include <windows.h>

#include <string>

namespace testing_support {

class ServerLibrary {
 public:
  // What an export answers when the library is not loaded or lacks it.
  static constexpr HRESULT kNoExport = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);

  // The built Tessavo1.dll beside the test program.
  ServerLibrary();
  explicit ServerLibrary(const std::wstring& path);
  // A library the caller loaded from `path`, freed by this holder from now.
  ServerLibrary(const std::wstring& path, HMODULE loaded) : path_(path), module_(loaded) {}
  ~ServerLibrary() { Unload(); }
  ServerLibrary(const ServerLibrary&) = delete;
  ServerLibrary& operator=(const ServerLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  // The loader's error when loading failed.
  DWORD load_error() const { return load_error_; }
  HMODULE module() const { return module_; }
  const std::wstring& path() const { return path_; }
  // Frees the library now; nothing when it is not loaded.
  void Unload();

  HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out) const;
  HRESULT CanUnloadNow() const;
  HRESULT Register() const;
  HRESULT Unregister() const;
  HRESULT Install(bool install, const wchar_t* command) const;

 private:
  template <class Fn>
  Fn exported(const char* name) const;

  std::wstring path_;
  HMODULE module_ = nullptr;
  DWORD load_error_ = 0;
};

// Every library the file at `path` imports, loaded for good, as a browser
// has them before it loads a control: what a load of it costs or leaves is
// then the library's own.
void KeepImportsLoaded(const std::wstring& path);

}  // namespace testing_support
