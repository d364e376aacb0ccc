#pragma once
// One Invoke call described as data and what it leaves behind written as
// text, so that two roads to the same member can be compared call by call.
#include <windows.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

namespace dispatch_test {

// One argument as a caller may pass it; the text "*" stands for the name
// the caller passes everywhere. VT_BSTR | VT_BYREF refers to a text.
struct ArgShape {
  VARTYPE type;
  const wchar_t* text;
  UINT text_units;
  LONG number;
};

// The arguments of one call, in DISPPARAMS order, with their named ids.
struct ParamsShape {
  const char* what;
  std::vector<ArgShape> args;
  std::vector<DISPID> named;
};

// Which of the caller's pointers are passed.
struct Pointers {
  const char* what;
  bool params, result, exception, arg_error;
};

using InvokeFn = std::function<HRESULT(DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)>;

// Makes one call through `invoke` from fresh arguments and outputs, with no
// error information left for the thread: the
// result variant holds an old IUnknown (to show whether it is cleared or
// written over), the exception record and the argument index hold marks.
// Returns the result code, the result, the old IUnknown's references, the
// exception record, the argument index and the arguments after the call.
std::wstring Record(const ParamsShape& shape, const Pointers& pointers, const std::wstring& name,
                    const InvokeFn& invoke);

// One call of the table below.
struct CallShape {
  DISPID member;
  WORD flags;
  const ParamsShape& params;
  const Pointers& pointers;
};

// Calls `each` with every call of one table: every member id of the control
// and a few others, every combination of the four dispatch flags, arguments
// of the right and wrong count and type, by value and by reference,
// positional and named, with and without the optional pointers.
void ForEachCall(const std::function<void(const CallShape&)>& each);

}  // namespace dispatch_test
