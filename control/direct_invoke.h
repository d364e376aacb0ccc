#pragma once
// The calls pages make most, made on the member itself instead of through
// the platform's generic Invoke: a property read or write, or a method call,
// of an ITessavoCtrl member with exactly the argument types the type library
// declares, with or without a result variant (a statement drops the value).
// The answer is the one the platform's Invoke would give.
#include <windows.h>
#include <oaidl.h>

#include "Tessavo1.h"

// The dispatch identifiers of ITessavoCtrl's members in its type library.
enum TessavoMember : DISPID { kArgMode = 1, kArgName, kArgument, kFileExist, kGetVersion, kInit, kLaunch };

// Makes the call on `target` and stores its result code in `hr` when the
// call has one of those shapes; otherwise returns false and leaves the call
// to the platform. A member that fails is handed back to the platform's
// Invoke on `info`, which reports the failure in its own way.
bool DirectInvoke(ITessavoCtrl& target, ITypeInfo& info, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                  EXCEPINFO* exception, UINT* arg_error, HRESULT& hr) noexcept;
