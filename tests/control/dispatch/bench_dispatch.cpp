// Reports what loading, creation and dispatch cost, each figure beside a
// peer measured in the same run: the platform's scripting library
// (scrrun.dll) loaded, asked for one object and unloaded the same way; its
// Scripting.Dictionary (created through its class factory, found by its
// ProgID) for creation and for an Invoke property get; the direct vtable
// call of the same getter and setter; the platform's GetIDsOfNames on the
// same type information. Registers the type library for its run and
// removes it after.
#include <windows.h>
#include <oaidl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Tessavo1.h"
#include "resources/dispatch_ids.h"
#include "server_host.h"
#include "server_library.h"
#include "side_by_side.h"
#include "test_files.h"
#include "type_library_registration.h"

namespace {

using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(STDAPICALLTYPE*)();
using host::Ref;
using testing_support::SideBySide;

constexpr int kRounds = 7;
constexpr double kSliceSeconds = 0.15;
constexpr double kCreationGoal = 0.8;
constexpr double kInvokeGoal = 0.9;
constexpr double kDirectGoal = 1.5;
constexpr double kLoadGoal = 1.0;
constexpr double kFirstReadGoal = 0.7;
constexpr double kStatementGoal = 1.5;
constexpr DISPID kArgMode = DISPID_TESSAVO_ARGMODE;

// Creates one object for `iid` and releases it at once. Only S_OK counts, so S_FALSE or any other
// success code is reported as a failure. On failure nothing is released.
bool CreateAndRelease(IClassFactory* factory, REFIID iid) {
  IUnknown* object = nullptr;
  if (factory->CreateInstance(nullptr, iid, reinterpret_cast<void**>(&object)) != S_OK) return false;
  object->Release();
  return true;
}

// A property get with no arguments. It succeeds only when Invoke returns S_OK and the result has
// exactly the `expected` type, for example VT_I4 for the Dictionary's Count.
bool PropertyGet(IDispatch* object, DISPID member, VARTYPE expected) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  const bool good = object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                   nullptr) == S_OK &&
                    V_VT(&result) == expected;
  // The result is cleared whether the call succeeded or not, so a returned BSTR is freed on every
  // timed call.
  VariantClear(&result);
  return good;
}

// Adds one property read to a fresh object, so a cost that appears only on first use is counted.
// The object is released even when the read fails.
bool CreateGetRelease(IClassFactory* factory, DISPID member, VARTYPE expected) {
  IDispatch* object = nullptr;
  if (factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)) != S_OK) return false;
  const bool good = PropertyGet(object, member, expected);
  object->Release();
  return good;
}

// A property write as a statement makes it: no result variant.
bool PropertyPut(IDispatch* object, DISPID member, BSTR text) {
  // The variant borrows `text` and is never cleared here, so the caller keeps ownership and must
  // keep the string alive across every call.
  VARIANT value;
  VariantInit(&value);
  V_VT(&value) = VT_BSTR;
  V_BSTR(&value) = text;
  DISPID written = DISPID_PROPERTYPUT;
  // A property put carries its one argument named DISPID_PROPERTYPUT: one argument, one named
  // argument.
  DISPPARAMS params = {&value, &written, 1, 1};
  return object->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr) == S_OK;
}

// Loads the library, creates one object of `clsid` through its class
// object, releases both and unloads the library.
bool LoadCreateUnload(const wchar_t* path, REFCLSID clsid) {
  const HMODULE library = LoadLibraryW(path);
  if (library == nullptr) return false;
  const auto get_class_object =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
  IClassFactory* factory = nullptr;
  // SUCCEEDED accepts any success code here, unlike CreateAndRelease, which needs S_OK.
  bool good = get_class_object != nullptr &&
              SUCCEEDED(get_class_object(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
  if (good) {
    // The object and the factory are both released before FreeLibrary, because their code lives in
    // the library being unloaded.
    good = CreateAndRelease(factory, IID_IUnknown);
    factory->Release();
  }
  FreeLibrary(library);
  return good;
}

// The load cycle, measured before anything else loads the library.
// The library that serves `clsid`, as the platform finds it: the
// InprocServer32 path of its class key.
std::wstring ServerOf(REFCLSID clsid) {
  // 64 characters hold the braced GUID text, 38 characters plus the terminator. StringFromGUID2
  // returns 0 when the buffer is too small, and then an empty path is returned.
  wchar_t text[64];
  if (StringFromGUID2(clsid, text, 64) == 0) return std::wstring();
  const std::wstring key = L"CLSID\\" + std::wstring(text) + L"\\InprocServer32";
  wchar_t path[MAX_PATH];
  // RegGetValueW takes the buffer size in bytes, not characters. RRF_RT_REG_SZ rejects any other
  // value type, and the null value name reads the key's default value.
  DWORD bytes = sizeof(path);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes) != ERROR_SUCCESS) {
    return std::wstring();
  }
  return path;
}

// Compares the load cycle of the control's library at `path` with the library that serves
// Scripting.Dictionary. It returns false when the peer cannot be found or when printing reports a
// failed call.
bool MeasureLoading(const std::wstring& path) {
  CLSID dictionary_class;
  if (FAILED(CLSIDFromProgID(L"Scripting.Dictionary", &dictionary_class))) return false;
  // Both libraries by full path, as a host finds a registered server.
  const std::wstring scripting = ServerOf(dictionary_class);
  if (scripting.empty()) return false;
  testing_support::KeepImportsLoaded(path);
  testing_support::KeepImportsLoaded(scripting);
  const std::vector<SideBySide> pairs = {
      {"load + create + release + unload", "scrrun.dll: load + create a Dictionary + unload",
       [&] { return LoadCreateUnload(path.c_str(), CLSID_TessavoCtrl); },
       [&] { return LoadCreateUnload(scripting.c_str(), dictionary_class); }, kLoadGoal},
  };
  const auto results = testing_support::MeasureSideBySide(pairs, kRounds, kSliceSeconds);
  return testing_support::PrintSideBySide("bench_loading", pairs, results, kRounds);
}

// Runs the dispatch table against the control in `library`, which main loads after registering the
// type library. It returns 0 only when every call succeeded.
int Run(HMODULE library) {
  const auto get_class_object =
      reinterpret_cast<GetClassObjectFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllGetClassObject")));
  Ref<IClassFactory> factory;
  Ref<ITessavoCtrl> control;
  Ref<IDispatch> dispatch;
  Ref<ITypeInfo> info;
  // Each step needs the one before it: the factory yields the control, the control yields
  // IDispatch, and IDispatch yields type info 0. The first failure stops the chain.
  if (get_class_object == nullptr ||
      FAILED(get_class_object(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void())) ||
      FAILED(factory->CreateInstance(nullptr, IID_ITessavoCtrl, control.put_void())) ||
      FAILED(control->QueryInterface(IID_IDispatch, dispatch.put_void())) ||
      FAILED(dispatch->GetTypeInfo(0, 0, info.put()))) {
    std::printf("bench_dispatch: cannot create the control or read its type information\n");
    return 1;
  }

  CLSID dictionary_class;
  Ref<IClassFactory> dictionary_factory;
  Ref<IDispatch> dictionary;
  // GetIDsOfNames takes non-const LPOLESTR, so the name is held in a writable array rather than a
  // literal.
  wchar_t count_name[] = L"Count";
  LPOLESTR count_names[] = {count_name};
  DISPID count = DISPID_UNKNOWN;
  // Count's DISPID is looked up once here, so the timed Dictionary rows measure Invoke alone, not
  // the name lookup.
  if (FAILED(CLSIDFromProgID(L"Scripting.Dictionary", &dictionary_class)) ||
      FAILED(CoGetClassObject(dictionary_class, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              dictionary_factory.put_void())) ||
      FAILED(dictionary_factory->CreateInstance(nullptr, IID_IDispatch, dictionary.put_void())) ||
      FAILED(dictionary->GetIDsOfNames(IID_NULL, count_names, 1, LOCALE_USER_DEFAULT, &count))) {
    std::printf("bench_dispatch: cannot create Scripting.Dictionary, the peer\n");
    return 1;
  }

  // argMode is set once before timing so the get rows read a known value. The BSTR is freed right
  // after the call.
  BSTR mode = SysAllocString(L"fullscreen");
  const bool put = control->put_argMode(mode) == S_OK;
  SysFreeString(mode);
  // Returns 1 with no message, before `argument` is allocated.
  if (!put) return 1;
  // Shared by both put rows. It is freed only after measuring ends, because PropertyPut borrows
  // it.
  BSTR argument = SysAllocString(L"-server play.example -windowed");

  wchar_t launch[] = L"Launch";
  LPOLESTR launch_names[] = {launch};
  // Each entry pairs a label and a peer label with two callables and a goal. The fourth row
  // compares Invoke with the direct getter on the same control rather than with the Dictionary.
  const std::vector<SideBySide> pairs = {
      {"create + release through the class factory", "Scripting.Dictionary, the same way",
       [&] { return CreateAndRelease(factory.get(), IID_IUnknown); },
       [&] { return CreateAndRelease(dictionary_factory.get(), IID_IUnknown); }, kCreationGoal},
      // The launcher core is built on first use, so creation alone leaves
      // its cost out; this row puts it back.
      {"create + Invoke get of argMode + release", "Dictionary: create + Invoke get of Count + release",
       [&] { return CreateGetRelease(factory.get(), kArgMode, VT_BSTR); },
       [&] { return CreateGetRelease(dictionary_factory.get(), count, VT_I4); }, kFirstReadGoal},
      {"Invoke, property get of argMode", "Dictionary's Invoke, property get of Count",
       [&] { return PropertyGet(dispatch.get(), kArgMode, VT_BSTR); },
       [&] { return PropertyGet(dictionary.get(), count, VT_I4); }, kInvokeGoal},
      {"Invoke, property get of argMode", "get_argMode through the vtable",
       [&] { return PropertyGet(dispatch.get(), kArgMode, VT_BSTR); },
       [&] {
         BSTR value = nullptr;
         // A null BSTR counts as a failure even on S_OK. SysFreeString accepts null.
         const bool good = control->get_argMode(&value) == S_OK && value != nullptr;
         SysFreeString(value);
         return good;
       },
       kDirectGoal},
      {"Invoke, property write of argument, no result", "put_argument through the vtable",
       [&] { return PropertyPut(dispatch.get(), DISPID_TESSAVO_ARGUMENT, argument); },
       [&] { return control->put_argument(argument) == S_OK; }, kStatementGoal},
      {"GetIDsOfNames, one name (name cache)", "ITypeInfo::GetIDsOfNames, same info",
       [&] {
         DISPID id = 0;
         // Success needs S_OK and the ID 7 for Launch.
         return dispatch->GetIDsOfNames(IID_NULL, launch_names, 1, 0, &id) == S_OK && id == 7;
       },
       [&] {
         DISPID id = 0;
         // The same name looked up through the type information directly must give the same ID, 7.
         return info->GetIDsOfNames(launch_names, 1, &id) == S_OK && id == 7;
       },
       0},
  };
  const auto results = testing_support::MeasureSideBySide(pairs, kRounds, kSliceSeconds);
  // Freed after MeasureSideBySide returns, since no callable runs after measuring.
  SysFreeString(argument);
  if (!testing_support::PrintSideBySide("bench_dispatch", pairs, results, kRounds)) {
    std::printf("bench_dispatch: some calls failed; the figures are not valid\n");
    return 1;
  }
  return 0;
}

}  // namespace

// Measures loading first. Then, only if the type library keys are absent, it registers the
// library, loads the control, runs the table, checks whether the library can unload and undoes the
// registration. The result stays 1 on every path except a Run that returns 0.
int main() {
  if (FAILED(CoInitialize(nullptr))) return 1;
  int result = 1;
  const std::wstring path = testing_support::built_file(L"Tessavo1.dll").wstring();
  if (!MeasureLoading(path)) {
    std::printf("bench_loading: some calls failed; the figures are not valid\n");
  } else if (dispatch_test::type_library_keys_present()) {
    std::printf("bench_dispatch: the type library is registered already; leaving it alone\n");
  } else {
    dispatch_test::TypeLibraryRegistration registration;
    if (FAILED(registration.Register())) {
      std::printf("bench_dispatch: cannot register the type library\n");
    } else {
      HMODULE library = LoadLibraryW(path.c_str());
      if (library == nullptr) {
        std::printf("bench_dispatch: cannot load Tessavo1.dll\n");
      } else {
        result = Run(library);
        // If DllCanUnloadNow returns anything but S_OK after Run, objects or locks are still held.
        // This is reported but does not change the result.
        const auto can_unload =
            reinterpret_cast<CanUnloadNowFn>(reinterpret_cast<void (*)()>(GetProcAddress(library, "DllCanUnloadNow")));
        if (can_unload != nullptr && can_unload() != S_OK) std::printf("bench_dispatch: the library stayed locked\n");
        FreeLibrary(library);
      }
      // Reached only after a successful Register, whether or not the library loaded.
      registration.Unregister();
    }
  }
  // Balances the CoInitialize at the top on every path past it.
  CoUninitialize();
  return result;
}
