/*
 * Loads a script resource from a module file as data and converts it from the thread's ANSI code
 * page into a wide buffer sized to the resource. The text is then expanded against the replacement
 * map and either handed back or applied by CRegScriptParser. The working interface calls run
 * through at_boundary, so thrown failures leave as result codes.
 */
#include "registrar/registrar.h"

#include <climits>
#include <memory>
#include <new>

#include "framework/boundary.h"
#include "base/result_codes.h"
#include "registrar/script_expansion.h"
#include "registrar/script_parser.h"
#include "base/task_text.h"

namespace {

// Scripts up to this many units are converted without a heap allocation.
constexpr DWORD kInlineScriptUnits = 512;

// After a failed system call: its last error as a result code, and never a
// success, even when the call left no error behind.
HRESULT FailureFromLastError() {
  const HRESULT hr = HResultFromLastError();
  return FAILED(hr) ? hr : E_FAIL;
}

// Frees the module on every return from ReadResourceText; copying is deleted so each load is freed
// once.
class LoadedModule {
 public:
  explicit LoadedModule(HMODULE module) : module_(module) {}
  ~LoadedModule() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;
  HMODULE get() const { return module_; }

 private:
  HMODULE module_;
};

// The script text: in place when it is small, on the heap otherwise.
class ScriptText {
 public:
  // A 300-byte resource reserves 301 units in place and a 600-byte one reserves 601 on the heap; a
  // failed heap allocation returns false instead of throwing.
  bool Reserve(DWORD units) {
    if (units <= kInlineScriptUnits) {
      text_ = inline_;
      return true;
    }
    heap_.reset(new (std::nothrow) wchar_t[units]);
    text_ = heap_.get();
    return text_ != nullptr;
  }
  wchar_t* get() { return text_; }

 private:
  wchar_t inline_[kInlineScriptUnits];
  std::unique_ptr<wchar_t[]> heap_;
  wchar_t* text_ = nullptr;
};

}  // namespace

CRegistrar::~CRegistrar() { replacements_.Clear(); }

HRESULT STDMETHODCALLTYPE CRegistrar::QueryInterface(REFIID, void**) { return E_NOTIMPL; }

ULONG STDMETHODCALLTYPE CRegistrar::AddRef() { return 1; }

ULONG STDMETHODCALLTYPE CRegistrar::Release() { return 0; }

HRESULT STDMETHODCALLTYPE CRegistrar::AddNamedReplacement(LPCOLESTR name, LPCOLESTR value) {
  return at_boundary([&]() -> HRESULT {
    if (name == nullptr || value == nullptr) return E_INVALIDARG;
    return replacements_.Add(name, value) ? S_OK : E_OUTOFMEMORY;
  });
}

HRESULT STDMETHODCALLTYPE CRegistrar::RemoveAllReplacements() {
  replacements_.Clear();
  return S_OK;
}

HRESULT CRegistrar::RegisterScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type) {
  return at_boundary([&] { return ApplyScriptResource(modulePath, id, type, true); });
}

HRESULT CRegistrar::UnregisterScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type) {
  return at_boundary([&] { return ApplyScriptResource(modulePath, id, type, false); });
}

HRESULT CRegistrar::ReadScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type, wchar_t** expanded) {
  // The out pointer is cleared before any work, so a failure before expansion leaves the caller
  // holding null.
  if (expanded == nullptr) return E_POINTER;
  *expanded = nullptr;
  return at_boundary([&] { return ReadResourceText(modulePath, id, type, expanded); });
}

HRESULT CRegistrar::ApplyScriptResource(LPCOLESTR modulePath, UINT id, LPCOLESTR type, bool registering) {
  wchar_t* expandedText = nullptr;
  const HRESULT hr = ReadResourceText(modulePath, id, type, &expandedText);
  if (FAILED(hr)) return hr;
  // Loading, conversion and expansion are all finished before the parser touches the registry; the
  // parser applies the text with the same replacements and the registrar's scope.
  const TaskText expanded(expandedText);
  CRegScriptParser parser(replacements_, scope_);
  return parser.ApplyExpandedText(expanded.get(), registering);
}

HRESULT CRegistrar::ReadResourceText(LPCOLESTR modulePath, UINT id, LPCOLESTR type, wchar_t** expanded) {
  // Loaded as a data file, so its resources are mapped and none of its code runs.
  LoadedModule module(LoadLibraryExW(modulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (module.get() == nullptr) return FailureFromLastError();

  // Resource ids are 16-bit, so any higher bits of id are dropped.
  HRSRC resource = FindResourceW(module.get(), MAKEINTRESOURCEW(id & 0xFFFF), type);
  if (resource == nullptr) return FailureFromLastError();
  HGLOBAL loaded = LoadResource(module.get(), resource);
  if (loaded == nullptr) return FailureFromLastError();
  const char* bytes = static_cast<const char*>(LockResource(loaded));
  if (bytes == nullptr) return FailureFromLastError();

  // The conversion takes a signed count, and the text needs one unit more.
  const DWORD size = SizeofResource(module.get(), resource);
  // Below INT_MAX, size + 1 cannot wrap a DWORD and size fits the conversion's int count.
  if (size >= static_cast<DWORD>(INT_MAX)) return E_OUTOFMEMORY;

  ScriptText text;
  if (!text.Reserve(size + 1)) return E_OUTOFMEMORY;
  // The exact size is used: the resource need not end with a NUL.
  const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, bytes, static_cast<int>(size), text.get(),
                                        static_cast<int>(size));
  // An empty resource also ends here, since a zero-length conversion returns 0.
  if (units == 0) return FailureFromLastError();
  // The output room is size units, so the NUL lands within the size + 1 reserved: 600 bytes give
  // at most 600 units.
  text.get()[units] = L'\0';

  return ExpandScriptText(text.get(), replacements_, expanded);
}
