#pragma once
// A host that drives the control as script does: Tessavo1.dll loaded beside
// the test program (and unloaded and loaded again on demand), its type
// library registered for the test, and calls made by member name through
// IDispatch.
#include <windows.h>
#include <oaidl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Tessavo1.h"
#include "server_host.h"
#include "server_library.h"
#include "type_library_registration.h"

namespace dispatch_test {

using host::Ref;
using host::Text;

// One argument as script passes it.
struct Arg {
  VARTYPE type;
  std::wstring text;
  LONG number;
};
inline Arg text(const std::wstring& s) { return {VT_BSTR, s, 0}; }
inline Arg number(LONG n) { return {VT_I4, L"", n}; }

// What a call by name gave: its result code and its result shown as
// "I4 1", "BSTR 'text'" or "EMPTY".
struct Outcome {
  HRESULT hr;
  std::wstring result;
};

// The member id of `name`, looked up as script looks it up.
HRESULT IdOf(IDispatch* object, const std::wstring& name, DISPID* id);
// Calls member `name` with `args` (in script order) and `flags`; a property
// put passes its one argument as the named DISPID_PROPERTYPUT argument.
Outcome Call(IDispatch* object, const std::wstring& name, WORD flags, const std::vector<Arg>& args = {});
// The same by member id.
Outcome CallId(IDispatch* object, DISPID id, WORD flags, const std::vector<Arg>& args = {});
std::wstring Shown(const VARIANT& value);

// Every test starts with the type library registered and the library
// loaded, and ends with both undone: no lock held, the library unloaded,
// no key of the type library left.
class ScriptHost : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void Load();
  // Requires the library to be unlockable; afterwards it is out of the process.
  void Unload();
  void NewControl(Ref<IDispatch>& control) const;
  HRESULT CanUnloadNow() const;

  TypeLibraryRegistration registration_;
  std::wstring library_path_;

 private:
  std::optional<testing_support::ServerLibrary> library_;
  bool com_ = false;
};

}  // namespace dispatch_test
