// Reports what dispatch costs: a name looked up from the control's name
// cache against the platform's own lookup on the same type information, a
// property read through Invoke against the same read through the vtable,
// and objects created and released per second through the class factory.
// Registers the type library for its run and removes it after.
#include <windows.h>
#include <oaidl.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Tessavo1.h"
#include "test_files.h"
#include "type_library_registration.h"

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();

constexpr double kSecondsPerMeasure = 1.0;
constexpr long kBatch = 1000;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Runs `call` in batches for about kSecondsPerMeasure; nanoseconds per call.
double NanosecondsPerCall(const std::function<bool()>& call, bool& ok) {
  for (long i = 0; i < kBatch; ++i) ok = call() && ok;  // warm up
  long calls = 0;
  const double start = Now();
  double elapsed = 0;
  do {
    for (long i = 0; i < kBatch; ++i) ok = call() && ok;
    calls += kBatch;
    elapsed = Now() - start;
  } while (elapsed < kSecondsPerMeasure);
  return elapsed * 1e9 / static_cast<double>(calls);
}

template <class T>
void Release(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

int Run(HMODULE library) {
  const auto get_class_object = reinterpret_cast<GetClassObjectFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  IDispatch* dispatch = nullptr;
  ITessavoCtrl* control = nullptr;
  ITypeInfo* info = nullptr;
  if (get_class_object == nullptr ||
      FAILED(get_class_object(CLSID_TessavoCtrl, IID_IClassFactory, reinterpret_cast<void**>(&factory))) ||
      FAILED(factory->CreateInstance(nullptr, IID_ITessavoCtrl, reinterpret_cast<void**>(&control))) ||
      FAILED(control->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
      FAILED(dispatch->GetTypeInfo(0, 0, &info))) {
    std::printf("bench_dispatch: cannot create the control or read its type information\n");
    Release(info), Release(dispatch), Release(control), Release(factory);
    return 1;
  }

  bool ok = true;
  wchar_t name[] = L"Launch";
  LPOLESTR names[] = {name};
  const double cached = NanosecondsPerCall(
      [&] {
        DISPID id = 0;
        return dispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &id) == S_OK && id == 7;
      },
      ok);
  const double platform = NanosecondsPerCall(
      [&] {
        DISPID id = 0;
        return info->GetIDsOfNames(names, 1, &id) == S_OK && id == 7;
      },
      ok);

  BSTR mode = SysAllocString(L"fullscreen");
  ok = control->put_argMode(mode) == S_OK && ok;
  SysFreeString(mode);
  const double invoked = NanosecondsPerCall(
      [&] {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        VARIANT result;
        VariantInit(&result);
        const bool good = dispatch->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr) ==
                              S_OK &&
                          V_VT(&result) == VT_BSTR;
        VariantClear(&result);
        return good;
      },
      ok);
  const double direct = NanosecondsPerCall(
      [&] {
        BSTR value = nullptr;
        const bool good = control->get_argMode(&value) == S_OK && value != nullptr;
        SysFreeString(value);
        return good;
      },
      ok);
  const double created = NanosecondsPerCall(
      [&] {
        IUnknown* object = nullptr;
        if (factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)) != S_OK) return false;
        object->Release();
        return true;
      },
      ok);

  Release(info), Release(dispatch), Release(control), Release(factory);

  std::printf("bench_dispatch (%s)\n", sizeof(void*) == 8 ? "x86_64" : "i686");
  std::printf("  GetIDsOfNames, one name from the name cache:        %9.1f ns/call\n", cached);
  std::printf("  ITypeInfo::GetIDsOfNames, same name, same info:     %9.1f ns/call\n", platform);
  std::printf("  Invoke, property get of argMode:                    %9.1f ns/call\n", invoked);
  std::printf("  get_argMode through the vtable:                     %9.1f ns/call\n", direct);
  std::printf("  objects created and released through the factory:  %9.0f per second\n", 1e9 / created);
  if (!ok) std::printf("bench_dispatch: some calls failed; the figures are not valid\n");
  return ok ? 0 : 1;
}

}  // namespace

int main() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int result = 1;
  if (dispatch_test::type_library_keys_present()) {
    std::printf("bench_dispatch: the type library is registered already; leaving it alone\n");
  } else {
    dispatch_test::TypeLibraryRegistration registration;
    if (FAILED(registration.Register())) {
      std::printf("bench_dispatch: cannot register the type library\n");
    } else {
      const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
      HMODULE library = LoadLibraryW(path.c_str());
      if (library == nullptr) {
        std::printf("bench_dispatch: cannot load Tessavo1.dll\n");
      } else {
        result = Run(library);
        const auto can_unload = reinterpret_cast<CanUnloadNowFn>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "DllCanUnloadNow")));
        if (can_unload != nullptr && can_unload() != S_OK) std::printf("bench_dispatch: the library stayed locked\n");
        FreeLibrary(library);
      }
      registration.Unregister();
    }
  }
  CoUninitialize();
  return result;
}
