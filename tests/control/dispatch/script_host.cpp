/*
 * Makes the calls a script host makes by member name. Call looks up the member id with
 * GetIDsOfNames, then CallId packs the arguments into DISPPARAMS, invokes, reduces the result to
 * text with Shown and frees the result and the exception strings. ScriptHost::SetUp initialises
 * COM, removes registration leftovers, requires that no type-library keys exist, registers them
 * and loads the library. TearDown undoes these steps in reverse order. Load and Unload check the
 * library's lock count, and NewControl needs a loaded library.
 */
#include "script_host.h"

#include "registration_leftovers.h"
#include "test_files.h"

namespace dispatch_test {

namespace {

// Arguments in the order DISPPARAMS wants them: the last one first.
class Arguments {
 public:
  // Script argument i goes to slot size-1-i, so the arguments {a, b, c} are stored as c, b, a. Any
  // type other than VT_BSTR is stored through the I4 field.
  explicit Arguments(const std::vector<Arg>& args) : values_(args.size()) {
    for (size_t i = 0; i < args.size(); ++i) {
      VARIANT& v = values_[args.size() - 1 - i];
      VariantInit(&v);
      V_VT(&v) = args[i].type;
      if (args[i].type == VT_BSTR) {
        // The length is given explicitly, so text with embedded nulls is copied whole.
        V_BSTR(&v) = SysAllocStringLen(args[i].text.data(), static_cast<UINT>(args[i].text.size()));
      } else {
        V_I4(&v) = args[i].number;
      }
    }
  }
  ~Arguments() {
    // The copy operations are deleted, so each BSTR is freed exactly once, here.
    for (VARIANT& v : values_) VariantClear(&v);
  }
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;
  // With no arguments rgvarg is null, matching a cArgs of 0.
  VARIANT* data() { return values_.empty() ? nullptr : values_.data(); }
  UINT count() const { return static_cast<UINT>(values_.size()); }

 private:
  std::vector<VARIANT> values_;
};

}  // namespace

std::wstring Shown(const VARIANT& value) {
  switch (V_VT(&value)) {
    case VT_EMPTY:
      return L"EMPTY";
    case VT_I4:
      return L"I4 " + std::to_wstring(V_I4(&value));
    case VT_BSTR:
      return V_BSTR(&value) == nullptr ? L"BSTR <null>"
                                       : L"BSTR '" + std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) + L"'";
    default:
      // Any other type is shown only by its VT number.
      return L"VT " + std::to_wstring(V_VT(&value));
  }
}

HRESULT IdOf(IDispatch* object, const std::wstring& name, DISPID* id) {
  // GetIDsOfNames takes a non-const LPOLESTR, so it gets a copy of the name.
  std::wstring copy = name;
  LPOLESTR names[] = {copy.data()};
  return object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, id);
}

Outcome CallId(IDispatch* object, DISPID id, WORD flags, const std::vector<Arg>& args) {
  Arguments values(args);
  DISPID put = DISPID_PROPERTYPUT;
  const bool is_put = (flags & DISPATCH_PROPERTYPUT) != 0;
  // For a put, the one named argument is DISPID_PROPERTYPUT, and it applies to rgvarg[0]. That
  // slot holds the last script argument.
  DISPPARAMS params = {values.data(), is_put ? &put : nullptr, values.count(), is_put ? 1u : 0u};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO exception = {};
  UINT arg_error = 0;
  Outcome outcome{object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, &result, &exception, &arg_error),
                  L""};
  outcome.result = Shown(result);
  VariantClear(&result);
  // The exception record and the argument-error index only have their strings freed; Outcome
  // carries neither.
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return outcome;
}

Outcome Call(IDispatch* object, const std::wstring& name, WORD flags, const std::vector<Arg>& args) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOf(object, name, &id);
  // A failed lookup returns the lookup's result code and never invokes.
  if (FAILED(hr)) return {hr, L"no id"};
  return CallId(object, id, flags, args);
}

void ScriptHost::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  com_ = true;
  testing_support::remove_registration_leftovers();
  ASSERT_FALSE(type_library_keys_present()) << "the prefix already holds a registration of the type library";
  ASSERT_EQ(registration_.Register(), S_OK);
  library_path_ = testing_support::built_file(L"Tessavo1.dll").wstring();
  ASSERT_NO_FATAL_FAILURE(Load());
}

void ScriptHost::TearDown() {
  // Unload runs only if a library is loaded, since SetUp may have stopped before loading it.
  if (library_) Unload();
  registration_.Unregister();
  EXPECT_FALSE(type_library_keys_present()) << "the type library's keys were left behind";
  // CoUninitialize runs only if CoInitialize succeeded.
  if (com_) CoUninitialize();
}

void ScriptHost::Load() {
  ASSERT_FALSE(library_);
  library_.emplace(library_path_);
  ASSERT_TRUE(library_->loaded()) << "LoadLibrary failed: " << library_->load_error();
  ASSERT_EQ(CanUnloadNow(), S_OK) << "a fresh library holds no lock";
}

void ScriptHost::Unload() {
  ASSERT_TRUE(library_);
  EXPECT_EQ(CanUnloadNow(), S_OK) << "the test left the library locked";
  library_.reset();
  // Once the optional is reset, the module must be gone from the process.
  EXPECT_EQ(GetModuleHandleW(library_path_.c_str()), nullptr) << "the library is still loaded";
}

HRESULT ScriptHost::CanUnloadNow() const {
  // Without a loaded library, kNoExport is returned instead of calling into it.
  return library_ ? library_->CanUnloadNow() : testing_support::ServerLibrary::kNoExport;
}

void ScriptHost::NewControl(Ref<IDispatch>& control) const {
  ASSERT_TRUE(library_);
  Ref<IClassFactory> factory;
  ASSERT_EQ(library_->GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, control.put_void()), S_OK);
  ASSERT_TRUE(control);
}

}  // namespace dispatch_test
