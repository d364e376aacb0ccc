#include "allocation_faults.h"

#include <objbase.h>
#include <winternl.h>
#include <oleauto.h>
#include <urlmon.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <vector>

#include "import_patch.h"

namespace testing_support {

namespace {

// Sorts live blocks into families for DescribeLiveBlocks.
enum class Kind { kHeap, kTask, kString };

const wchar_t* kind_name(Kind kind) {
  switch (kind) {
    case Kind::kHeap:
      return L"C runtime block";
    case Kind::kTask:
      return L"task memory";
    case Kind::kString:
      return L"automation string";
  }
  return L"?";
}

// What the stand-ins share. The test program's own allocator (not the
// library's entries) holds the block table, so keeping it costs no point.
struct Ledger {
  Ledger() { InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  // Only while this is set are points counted and blocks remembered.
  bool active = false;
  // The point to refuse, counted from 1; 0 refuses none.
  long refuse_at = 0;
  // An optional second single point, refused even when it is not persistent.
  long refuse_also = 0;
  // When set, every point after refuse_at is refused as well.
  bool persistent = false;
  long points = 0;
  long refusals = 0;
  // The name of the first refused call, kept until the next Refuse.
  const char* first_refused = "";
  std::map<void*, Kind> live;
};

Ledger& ledger() {
  static Ledger* const instance = new Ledger;  // outlives every library
  return *instance;
}

class LedgerLock {
 public:
  LedgerLock() { EnterCriticalSection(&ledger().lock); }
  ~LedgerLock() { LeaveCriticalSection(&ledger().lock); }
  LedgerLock(const LedgerLock&) = delete;
  LedgerLock& operator=(const LedgerLock&) = delete;
};

// One allocation point: true when it is to be refused.
bool refused_now(const char* what) {
  const LedgerLock hold;
  Ledger& l = ledger();
  if (!l.active) return false;
  ++l.points;
  // With refuse_at 3, points 1 and 2 pass, 3 is refused and 4 passes again. With persistent set,
  // 3, 4, 5 and every later point are refused. refuse_also 6 would refuse point 6 on its own.
  const bool refuse = (l.refuse_at > 0 && (l.points == l.refuse_at || (l.persistent && l.points > l.refuse_at))) ||
                      (l.refuse_also > 0 && l.points == l.refuse_also);
  // The post-increment is 0 only on the first refusal, so only that call's name is kept.
  if (refuse && l.refusals++ == 0) l.first_refused = what;
  return refuse;
}

void remember(void* block, Kind kind) {
  if (block == nullptr) return;
  const LedgerLock hold;
  // New blocks are recorded only while active. forget does not check the flag, so a free always
  // drops its entry.
  if (ledger().active) ledger().live[block] = kind;
}

void forget(void* block) {
  if (block == nullptr) return;
  const LedgerLock hold;
  ledger().live.erase(block);
}

// ---- The real functions, found by name ----------------------------------

template <class Fn>
Fn real(const wchar_t* dll, const char* name) {
  // The export's address from ExportOf, cast to the function type given.
  return reinterpret_cast<Fn>(const_cast<void*>(ExportOf(dll, name)));
}

using MallocFn = void*(__cdecl*)(size_t);
using CallocFn = void*(__cdecl*)(size_t, size_t);
using ReallocFn = void*(__cdecl*)(void*, size_t);
using FreeFn = void(__cdecl*)(void*);
using StrdupFn = char*(__cdecl*)(const char*);
using WcsdupFn = wchar_t*(__cdecl*)(const wchar_t*);
using TaskAllocFn = LPVOID(WINAPI*)(SIZE_T);
using TaskReallocFn = LPVOID(WINAPI*)(LPVOID, SIZE_T);
using TaskFreeFn = void(WINAPI*)(LPVOID);
using AllocStringFn = BSTR(WINAPI*)(const OLECHAR*);
using AllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
using AllocStringByteLenFn = BSTR(WINAPI*)(LPCSTR, UINT);
using ReAllocStringFn = INT(WINAPI*)(BSTR*, const OLECHAR*);
using ReAllocStringLenFn = INT(WINAPI*)(BSTR*, const OLECHAR*, UINT);
using FreeStringFn = void(WINAPI*)(BSTR);
using VariantClearFn = HRESULT(WINAPI*)(VARIANTARG*);
using VariantCopyFn = HRESULT(WINAPI*)(VARIANTARG*, const VARIANTARG*);
using VariantChangeTypeFn = HRESULT(WINAPI*)(VARIANTARG*, const VARIANTARG*, USHORT, VARTYPE);
using VariantChangeTypeExFn = HRESULT(WINAPI*)(VARIANTARG*, const VARIANTARG*, LCID, USHORT, VARTYPE);
using CreateBindCtxFn = HRESULT(WINAPI*)(DWORD, IBindCtx**);
using CoCreateInstanceFn = HRESULT(WINAPI*)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
using LoadRegTypeLibFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, ITypeLib**);
using LoadTypeLibFn = HRESULT(WINAPI*)(LPCOLESTR, ITypeLib**);
using LoadTypeLibExFn = HRESULT(WINAPI*)(LPCOLESTR, REGKIND, ITypeLib**);
using RegisterTypeLibFn = HRESULT(WINAPI*)(ITypeLib*, LPCOLESTR, LPCOLESTR);
using UnRegisterTypeLibFn = HRESULT(WINAPI*)(REFGUID, WORD, WORD, LCID, SYSKIND);
using CreateUriFn = HRESULT(WINAPI*)(LPCWSTR, DWORD, DWORD_PTR, IUri**);

struct Reals {
  // Each member is looked up once, when the Reals object is built. A member left null is skipped
  // when the patches are installed.
  MallocFn malloc_ = real<MallocFn>(L"msvcrt.dll", "malloc");
  CallocFn calloc_ = real<CallocFn>(L"msvcrt.dll", "calloc");
  ReallocFn realloc_ = real<ReallocFn>(L"msvcrt.dll", "realloc");
  FreeFn free_ = real<FreeFn>(L"msvcrt.dll", "free");
  StrdupFn strdup_ = real<StrdupFn>(L"msvcrt.dll", "_strdup");
  WcsdupFn wcsdup_ = real<WcsdupFn>(L"msvcrt.dll", "_wcsdup");
  TaskAllocFn task_alloc = real<TaskAllocFn>(L"ole32.dll", "CoTaskMemAlloc");
  TaskReallocFn task_realloc = real<TaskReallocFn>(L"ole32.dll", "CoTaskMemRealloc");
  TaskFreeFn task_free = real<TaskFreeFn>(L"ole32.dll", "CoTaskMemFree");
  AllocStringFn alloc_string = real<AllocStringFn>(L"oleaut32.dll", "SysAllocString");
  AllocStringLenFn alloc_string_len = real<AllocStringLenFn>(L"oleaut32.dll", "SysAllocStringLen");
  AllocStringByteLenFn alloc_string_byte_len = real<AllocStringByteLenFn>(L"oleaut32.dll", "SysAllocStringByteLen");
  ReAllocStringFn realloc_string = real<ReAllocStringFn>(L"oleaut32.dll", "SysReAllocString");
  ReAllocStringLenFn realloc_string_len = real<ReAllocStringLenFn>(L"oleaut32.dll", "SysReAllocStringLen");
  FreeStringFn free_string = real<FreeStringFn>(L"oleaut32.dll", "SysFreeString");
  VariantClearFn variant_clear = real<VariantClearFn>(L"oleaut32.dll", "VariantClear");
  VariantCopyFn variant_copy = real<VariantCopyFn>(L"oleaut32.dll", "VariantCopy");
  VariantChangeTypeFn variant_change_type = real<VariantChangeTypeFn>(L"oleaut32.dll", "VariantChangeType");
  VariantChangeTypeExFn variant_change_type_ex =
      real<VariantChangeTypeExFn>(L"oleaut32.dll", "VariantChangeTypeEx");
  CreateBindCtxFn create_bind_ctx = real<CreateBindCtxFn>(L"ole32.dll", "CreateBindCtx");
  CoCreateInstanceFn co_create_instance = real<CoCreateInstanceFn>(L"ole32.dll", "CoCreateInstance");
  LoadRegTypeLibFn load_reg_type_lib = real<LoadRegTypeLibFn>(L"oleaut32.dll", "LoadRegTypeLib");
  LoadTypeLibFn load_type_lib = real<LoadTypeLibFn>(L"oleaut32.dll", "LoadTypeLib");
  LoadTypeLibExFn load_type_lib_ex = real<LoadTypeLibExFn>(L"oleaut32.dll", "LoadTypeLibEx");
  RegisterTypeLibFn register_type_lib = real<RegisterTypeLibFn>(L"oleaut32.dll", "RegisterTypeLib");
  UnRegisterTypeLibFn unregister_type_lib = real<UnRegisterTypeLibFn>(L"oleaut32.dll", "UnRegisterTypeLib");
  CreateUriFn create_uri = real<CreateUriFn>(L"urlmon.dll", "CreateUri");
};

const Reals& reals() {
  // Built on first use and never deleted.
  static const Reals* const instance = new Reals;
  return *instance;
}

// ---- The stand-ins --------------------------------------------------------

void* __cdecl fake_malloc(size_t size) {
  if (refused_now("malloc")) return nullptr;
  void* block = reals().malloc_(size);
  remember(block, Kind::kHeap);
  return block;
}

void* __cdecl fake_calloc(size_t count, size_t size) {
  if (refused_now("calloc")) return nullptr;
  void* block = reals().calloc_(count, size);
  remember(block, Kind::kHeap);
  return block;
}

void* __cdecl fake_realloc(void* block, size_t size) {
  // realloc of a real block to size 0 frees it. That is no allocation point, so it is never
  // refused and only forgets the block.
  if (block != nullptr && size == 0) {  // a free
    forget(block);
    return reals().realloc_(block, size);
  }
  // A refused realloc returns null and leaves the original block in place and still recorded, as a
  // real failure would.
  if (refused_now("realloc")) return nullptr;
  void* moved = reals().realloc_(block, size);
  // The old address is forgotten before the new one is remembered, so a block resized in place
  // keeps its single entry.
  if (moved != nullptr) {
    forget(block);
    remember(moved, Kind::kHeap);
  }
  return moved;
}

void __cdecl fake_free(void* block) {
  forget(block);
  reals().free_(block);
}

char* __cdecl fake_strdup(const char* text) {
  // A null text makes no copy, so it passes to the real function without counting a point.
  if (text == nullptr) return reals().strdup_(text);
  if (refused_now("_strdup")) return nullptr;
  char* copy = reals().strdup_(text);
  remember(copy, Kind::kHeap);
  return copy;
}

wchar_t* __cdecl fake_wcsdup(const wchar_t* text) {
  if (text == nullptr) return reals().wcsdup_(text);
  if (refused_now("_wcsdup")) return nullptr;
  wchar_t* copy = reals().wcsdup_(text);
  remember(copy, Kind::kHeap);
  return copy;
}

LPVOID WINAPI fake_task_alloc(SIZE_T size) {
  if (refused_now("CoTaskMemAlloc")) return nullptr;
  LPVOID block = reals().task_alloc(size);
  remember(block, Kind::kTask);
  return block;
}

LPVOID WINAPI fake_task_realloc(LPVOID block, SIZE_T size) {
  if (block != nullptr && size == 0) {
    forget(block);
    return reals().task_realloc(block, size);
  }
  if (refused_now("CoTaskMemRealloc")) return nullptr;
  LPVOID moved = reals().task_realloc(block, size);
  if (moved != nullptr) {
    forget(block);
    remember(moved, Kind::kTask);
  }
  return moved;
}

void WINAPI fake_task_free(LPVOID block) {
  forget(block);
  reals().task_free(block);
}

// A null source makes no string whatever the memory; only real copies count.
BSTR WINAPI fake_alloc_string(const OLECHAR* text) {
  if (text == nullptr) return reals().alloc_string(text);
  if (refused_now("SysAllocString")) return nullptr;
  BSTR copy = reals().alloc_string(text);
  remember(copy, Kind::kString);
  return copy;
}

// Unlike SysAllocString, this counts even with a null source, because SysAllocStringLen then still
// allocates a string of `length` characters.
BSTR WINAPI fake_alloc_string_len(const OLECHAR* text, UINT length) {
  if (refused_now("SysAllocStringLen")) return nullptr;
  BSTR copy = reals().alloc_string_len(text, length);
  remember(copy, Kind::kString);
  return copy;
}

BSTR WINAPI fake_alloc_string_byte_len(LPCSTR text, UINT length) {
  if (refused_now("SysAllocStringByteLen")) return nullptr;
  BSTR copy = reals().alloc_string_byte_len(text, length);
  remember(copy, Kind::kString);
  return copy;
}

INT WINAPI fake_realloc_string(BSTR* text, const OLECHAR* source) {
  // Refused before the real call, so *text keeps its old string.
  if (refused_now("SysReAllocString")) return FALSE;
  // The old pointer is read first, because the real call replaces *text.
  const BSTR old = text != nullptr ? *text : nullptr;
  const INT done = reals().realloc_string(text, source);
  if (done) {
    forget(old);
    remember(*text, Kind::kString);
  }
  return done;
}

INT WINAPI fake_realloc_string_len(BSTR* text, const OLECHAR* source, UINT length) {
  if (refused_now("SysReAllocStringLen")) return FALSE;
  const BSTR old = text != nullptr ? *text : nullptr;
  const INT done = reals().realloc_string_len(text, source, length);
  if (done) {
    forget(old);
    remember(*text, Kind::kString);
  }
  return done;
}

void WINAPI fake_free_string(BSTR text) {
  forget(text);
  reals().free_string(text);
}

// Only a plain VT_BSTR variant holds a string the ledger tracks; any other type, VT_BYREF forms
// included, gives null.
BSTR string_in(const VARIANTARG* value) {
  return value != nullptr && V_VT(value) == VT_BSTR ? V_BSTR(value) : nullptr;
}

HRESULT WINAPI fake_variant_clear(VARIANTARG* value) {
  // The string is forgotten first, because the clear frees it.
  forget(string_in(value));
  return reals().variant_clear(value);
}

// The converters and copies clear the destination first and may make a
// string; a string made is the library's.
template <class Call>
HRESULT string_making(VARIANTARG* target, bool makes_string, const char* what, Call call) {
  // A point is counted only where a string may be made: a copy of a string variant, or a
  // conversion to VT_BSTR. Other calls pass uncounted.
  if (makes_string && refused_now(what)) return E_OUTOFMEMORY;
  const BSTR old = string_in(target);
  const HRESULT hr = call();
  if (SUCCEEDED(hr)) {
    const BSTR now = string_in(target);
    // If the call replaced the target's string, it freed the old one and the new one belongs to
    // the library. An unchanged pointer keeps its entry.
    if (old != nullptr && now != old) forget(old);
    if (now != nullptr && now != old) remember(now, Kind::kString);
  }
  return hr;
}

HRESULT WINAPI fake_variant_copy(VARIANTARG* target, const VARIANTARG* source) {
  return string_making(target, string_in(source) != nullptr, "VariantCopy",
                       [&] { return reals().variant_copy(target, source); });
}

HRESULT WINAPI fake_variant_change_type(VARIANTARG* target, const VARIANTARG* source, USHORT flags, VARTYPE type) {
  return string_making(target, type == VT_BSTR, "VariantChangeType",
                       [&] { return reals().variant_change_type(target, source, flags, type); });
}

HRESULT WINAPI fake_variant_change_type_ex(VARIANTARG* target, const VARIANTARG* source, LCID locale, USHORT flags,
                                           VARTYPE type) {
  return string_making(target, type == VT_BSTR, "VariantChangeTypeEx",
                       [&] { return reals().variant_change_type_ex(target, source, locale, flags, type); });
}

// Platform calls that build objects: refused as the platform refuses when
// it runs short, before touching anything.
HRESULT WINAPI fake_create_bind_ctx(DWORD reserved, IBindCtx** out) {
  if (refused_now("CreateBindCtx")) {
    // The out pointer is nulled and nothing else is touched, so the caller sees a plain
    // out-of-memory failure.
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().create_bind_ctx(reserved, out);
}

HRESULT WINAPI fake_co_create_instance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
  if (refused_now("CoCreateInstance")) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().co_create_instance(clsid, outer, context, iid, out);
}

HRESULT WINAPI fake_load_reg_type_lib(REFGUID libid, WORD major, WORD minor, LCID locale, ITypeLib** out) {
  if (refused_now("LoadRegTypeLib")) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().load_reg_type_lib(libid, major, minor, locale, out);
}

HRESULT WINAPI fake_load_type_lib(LPCOLESTR path, ITypeLib** out) {
  if (refused_now("LoadTypeLib")) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().load_type_lib(path, out);
}

HRESULT WINAPI fake_load_type_lib_ex(LPCOLESTR path, REGKIND kind, ITypeLib** out) {
  if (refused_now("LoadTypeLibEx")) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().load_type_lib_ex(path, kind, out);
}

HRESULT WINAPI fake_register_type_lib(ITypeLib* library, LPCOLESTR path, LPCOLESTR help) {
  // RegisterTypeLib has no out pointer, so the refusal returns E_OUTOFMEMORY only.
  if (refused_now("RegisterTypeLib")) return E_OUTOFMEMORY;
  return reals().register_type_lib(library, path, help);
}

HRESULT WINAPI fake_unregister_type_lib(REFGUID libid, WORD major, WORD minor, LCID locale, SYSKIND kind) {
  if (refused_now("UnRegisterTypeLib")) return E_OUTOFMEMORY;
  return reals().unregister_type_lib(libid, major, minor, locale, kind);
}

HRESULT WINAPI fake_create_uri(LPCWSTR text, DWORD flags, DWORD_PTR reserved, IUri** out) {
  if (refused_now("CreateUri")) {
    if (out != nullptr) *out = nullptr;
    return E_OUTOFMEMORY;
  }
  return reals().create_uri(text, flags, reserved, out);
}

// ---- The import entries ---------------------------------------------------

struct StandIn {
  void* target;    // the function the library's entry leads to
  void* stand_in;  // where it leads while hooked
};

template <class Fn>
StandIn stand_in(Fn target, Fn replacement) {
  return {reinterpret_cast<void*>(target), reinterpret_cast<void*>(replacement)};
}

std::vector<StandIn> stand_ins() {
  const Reals& r = reals();
  return {
      stand_in(r.malloc_, &fake_malloc),
      stand_in(r.calloc_, &fake_calloc),
      stand_in(r.realloc_, &fake_realloc),
      stand_in(r.free_, &fake_free),
      stand_in(r.strdup_, &fake_strdup),
      stand_in(r.wcsdup_, &fake_wcsdup),
      stand_in(r.task_alloc, &fake_task_alloc),
      stand_in(r.task_realloc, &fake_task_realloc),
      stand_in(r.task_free, &fake_task_free),
      stand_in(r.alloc_string, &fake_alloc_string),
      stand_in(r.alloc_string_len, &fake_alloc_string_len),
      stand_in(r.alloc_string_byte_len, &fake_alloc_string_byte_len),
      stand_in(r.realloc_string, &fake_realloc_string),
      stand_in(r.realloc_string_len, &fake_realloc_string_len),
      stand_in(r.free_string, &fake_free_string),
      stand_in(r.variant_clear, &fake_variant_clear),
      stand_in(r.variant_copy, &fake_variant_copy),
      stand_in(r.variant_change_type, &fake_variant_change_type),
      stand_in(r.variant_change_type_ex, &fake_variant_change_type_ex),
      stand_in(r.create_bind_ctx, &fake_create_bind_ctx),
      stand_in(r.co_create_instance, &fake_co_create_instance),
      stand_in(r.load_reg_type_lib, &fake_load_reg_type_lib),
      stand_in(r.load_type_lib, &fake_load_type_lib),
      stand_in(r.load_type_lib_ex, &fake_load_type_lib_ex),
      stand_in(r.register_type_lib, &fake_register_type_lib),
      stand_in(r.unregister_type_lib, &fake_unregister_type_lib),
      stand_in(r.create_uri, &fake_create_uri),
  };
}

// Asks which module contains the given address without touching its reference count. The result is
// true only if that is still the same module, that is, the library was not unloaded.
bool still_loaded(HMODULE library) {
  HMODULE found = nullptr;
  return GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(library), &found) &&
         found == library;
}

// The loader's notice of a library mapped and bound, sent before the
// library's entry point runs.
struct LoaderNotice {
  ULONG flags;
  const UNICODE_STRING* full_name;
  const UNICODE_STRING* base_name;
  void* base;
  ULONG size;
};
constexpr ULONG kLibraryLoaded = 1;
using NoticeFn = void(CALLBACK*)(ULONG reason, const LoaderNotice* notice, void* context);
using RegisterNoticeFn = LONG(NTAPI*)(ULONG flags, NoticeFn function, void* context, void** cookie);
using UnregisterNoticeFn = LONG(NTAPI*)(void* cookie);

// Passed to the loader notice: the file name to wait for, where to store the faults object, and
// the refusal to apply.
struct PendingLoad {
  std::wstring file_name;
  std::unique_ptr<AllocationFaults>* faults;
  long point;
  bool persistent;
};

void CALLBACK on_loader_notice(ULONG reason, const LoaderNotice* notice, void* context) {
  auto* pending = static_cast<PendingLoad*>(context);
  // Other notices are ignored. Once `*faults` is set, later loads are ignored as well, so only the
  // first matching load is hooked.
  if (reason != kLibraryLoaded || notice == nullptr || notice->base_name == nullptr || *pending->faults) return;
  // UNICODE_STRING lengths are in bytes and the buffer need not be terminated, hence the explicit
  // length.
  const std::wstring name(notice->base_name->Buffer, notice->base_name->Length / sizeof(wchar_t));
  if (lstrcmpiW(name.c_str(), pending->file_name.c_str()) != 0) return;
  pending->faults->reset(new AllocationFaults(static_cast<HMODULE>(notice->base)));
  (*pending->faults)->Refuse(pending->point, pending->persistent);
}

}  // namespace

HMODULE AllocationFaults::LoadCounted(const std::wstring& path, std::unique_ptr<AllocationFaults>& faults,
                                      long point, bool persistent) {
  // Drops any earlier faults object first, because the notice only fills an empty pointer.
  faults.reset();
  // With no separator, npos + 1 wraps to 0 and the whole path is the name. "C:\x\y.dll", for
  // example, gives "y.dll".
  PendingLoad pending{path.substr(path.find_last_of(L"\\/") + 1), &faults, point, persistent};
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto register_notice =
      reinterpret_cast<RegisterNoticeFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrRegisterDllNotification")));
  auto unregister_notice = reinterpret_cast<UnregisterNoticeFn>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnregisterDllNotification")));
  void* cookie = nullptr;
  if (register_notice == nullptr || unregister_notice == nullptr ||
      register_notice(0, &on_loader_notice, &pending, &cookie) != 0) {
    // Without both ntdll notification calls, or if registering fails, nothing is loaded.
    return nullptr;
  }
  HMODULE library = LoadLibraryW(path.c_str());
  // Unregistered at once, because `pending` lives in this frame and no later load may create
  // faults.
  unregister_notice(cookie);
  // Without a matching notice, `faults` stays empty even when a handle comes back, so callers
  // check both.
  return library;
}

AllocationFaults::AllocationFaults(HMODULE library) : library_(library) {
  {
    const LedgerLock hold;
    Ledger& l = ledger();
    // Every counter and the live map are reset. Nothing is refused until Refuse picks a point.
    l.active = true;
    l.refuse_at = 0;
    l.refuse_also = 0;
    l.persistent = false;
    l.points = 0;
    l.refusals = 0;
    l.live.clear();
  }
  for (const StandIn& s : stand_ins()) {
    if (s.target == nullptr) continue;
    // slots() is how many import entries this patch rewrote, summed into hooked_.
    auto patch = std::make_unique<ImportPatch>(library_, s.target, s.stand_in);
    hooked_ += patch->slots();
    patches_.push_back(std::move(patch));
  }
}

AllocationFaults::~AllocationFaults() {
  {
    const LedgerLock hold;
    // Counting and refusing stop before the patches are removed, so any call made meanwhile passes
    // unrefused.
    ledger().active = false;
    ledger().refuse_at = 0;
    ledger().refuse_also = 0;
  }
  if (still_loaded(library_)) return;  // the patches put the entries back
  // With the library unmapped, its import entries no longer exist, so each patch is abandoned
  // instead.
  for (auto& patch : patches_) patch->Abandon();
}

// Points and refusals restart at 0, so `point` counts from the next allocation point after this
// call. `also` set to 0 leaves the second point off.
void AllocationFaults::Refuse(long point, bool persistent, long also) {
  const LedgerLock hold;
  ledger().refuse_at = point;
  ledger().refuse_also = also;
  ledger().persistent = persistent;
  ledger().points = 0;
  ledger().refusals = 0;
  ledger().first_refused = "";
}

long AllocationFaults::points() const {
  const LedgerLock hold;
  return ledger().points;
}

long AllocationFaults::refusals() const {
  const LedgerLock hold;
  return ledger().refusals;
}

std::string AllocationFaults::first_refused() const {
  const LedgerLock hold;
  return ledger().first_refused;
}

long AllocationFaults::live_blocks() const {
  const LedgerLock hold;
  return static_cast<long>(ledger().live.size());
}

// Counts per family in Kind order. Two strings and one task block, for example, give "1 task
// memory(s) 2 automation string(s) ", with a trailing space.
std::wstring AllocationFaults::DescribeLiveBlocks() const {
  std::map<Kind, int> counts;
  {
    const LedgerLock hold;
    for (const auto& block : ledger().live) ++counts[block.second];
  }
  std::wostringstream text;
  for (const auto& count : counts) text << count.second << L" " << kind_name(count.first) << L"(s) ";
  return text.str();
}

// Lets the test free a string the library handed out. The ledger entry is dropped here, because
// the test program's own call does not go through the library's rewritten import entries.
void AllocationFaults::FreeString(BSTR text) {
  forget(text);
  SysFreeString(text);
}

void AllocationFaults::ClearVariant(VARIANT* value) {
  forget(string_in(value));
  VariantClear(value);
}

// Treats either out-of-memory code as a match, whether returned directly or carried in the scode
// of a DISP_E_EXCEPTION.
bool is_out_of_memory(HRESULT hr, const EXCEPINFO* exception) {
  if (hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)) return true;
  if (hr == DISP_E_EXCEPTION && exception != nullptr) {
    return exception->scode == E_OUTOFMEMORY || exception->scode == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY);
  }
  return false;
}

}  // namespace testing_support
