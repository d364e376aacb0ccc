#include "control/direct_invoke.h"

#include "framework/uncounted_dispatch.h"
#include "resources/dispatch_ids.h"

namespace {

// Script engines read a property with or without the method bit.
bool is_read(WORD flags) noexcept {
  return flags == DISPATCH_PROPERTYGET || flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}
bool is_call(WORD flags) noexcept {
  return flags == DISPATCH_METHOD || flags == (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

bool no_arguments(const DISPPARAMS& params) noexcept { return params.cArgs == 0 && params.cNamedArgs == 0; }

// The one argument, a text passed by value, positional or (for a property
// write) named as the value written.
bool one_text(const DISPPARAMS& params, bool as_written_value, BSTR* text) noexcept {
  if (params.cArgs != 1 || params.rgvarg == nullptr || V_VT(&params.rgvarg[0]) != VT_BSTR) return false;
  if (as_written_value) {
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
      return false;
    }
  } else if (params.cNamedArgs != 0) {
    return false;
  }
  *text = V_BSTR(&params.rgvarg[0]);
  return true;
}

// Stands in for the target when a failure goes back to the platform: every
// member clears its output, as the control's members do when they fail, and
// returns the failure.
class Failed final : public UncountedDispatch<ITessavoCtrl> {
 public:
  explicit Failed(HRESULT hr) noexcept : hr_(hr) {}

  STDMETHOD(get_argMode)(BSTR* out) override { return text(out); }
  STDMETHOD(put_argMode)(BSTR) override { return hr_; }
  STDMETHOD(get_argName)(BSTR* out) override { return text(out); }
  STDMETHOD(put_argName)(BSTR) override { return hr_; }
  STDMETHOD(get_argument)(BSTR* out) override { return text(out); }
  STDMETHOD(put_argument)(BSTR) override { return hr_; }
  STDMETHOD(FileExist)(BSTR, LONG* out) override { return number(out); }
  STDMETHOD(GetVersion)(BSTR, BSTR* out) override { return text(out); }
  STDMETHOD(Init)(BSTR, LONG* out) override { return number(out); }
  STDMETHOD(Launch)(LONG* out) override { return number(out); }

 private:
  HRESULT text(BSTR* out) const noexcept {
    *out = nullptr;
    return hr_;
  }
  HRESULT number(LONG* out) const noexcept {
    *out = 0;
    return hr_;
  }
  HRESULT hr_;
};

// The platform's way of handing back what a member produced: the result
// variant is overwritten, not cleared first; without one (a statement call)
// the value is dropped.
HRESULT give_text(HRESULT hr, BSTR text, VARIANT* result) noexcept {
  if (FAILED(hr)) return hr;
  if (result == nullptr) {
    SysFreeString(text);
    return hr;
  }
  V_VT(result) = VT_BSTR;
  V_BSTR(result) = text;
  return hr;
}
HRESULT give_number(HRESULT hr, LONG number, VARIANT* result) noexcept {
  if (FAILED(hr) || result == nullptr) return hr;
  V_VT(result) = VT_I4;
  V_I4(result) = number;
  return hr;
}

// The shapes of call made here, each with the arguments the type library
// declares for it.
enum class Shape {
  kRead,          // property get, no argument, a text back
  kWrite,         // property put of one text, nothing back
  kCallWithText,  // method with one text
  kCall,          // method without arguments
};

// Whether a call of `flags` with `params` has `shape`; `text` receives its
// one argument.
bool has_shape(Shape shape, WORD flags, const DISPPARAMS& params, BSTR* text) noexcept {
  switch (shape) {
    case Shape::kRead: return is_read(flags) && no_arguments(params);
    case Shape::kWrite: return flags == DISPATCH_PROPERTYPUT && one_text(params, true, text);
    case Shape::kCallWithText: return is_call(flags) && one_text(params, false, text);
    case Shape::kCall: return is_call(flags) && no_arguments(params);
  }
  return false;
}

// A member's call: the text argument (or null), the result variant (null
// for a statement call).
using MemberCall = HRESULT (*)(ITessavoCtrl& target, BSTR text, VARIANT* result);

template <auto Get>
HRESULT read_text(ITessavoCtrl& target, BSTR, VARIANT* result) noexcept {
  BSTR text = nullptr;
  const HRESULT hr = (target.*Get)(&text);
  return give_text(hr, text, result);
}
template <auto Put>
HRESULT write_text(ITessavoCtrl& target, BSTR text, VARIANT*) noexcept {
  return (target.*Put)(text);
}
template <auto Method>
HRESULT text_to_number(ITessavoCtrl& target, BSTR text, VARIANT* result) noexcept {
  LONG number = 0;
  const HRESULT hr = (target.*Method)(text, &number);
  return give_number(hr, number, result);
}
template <auto Method>
HRESULT text_to_text(ITessavoCtrl& target, BSTR text, VARIANT* result) noexcept {
  BSTR answer = nullptr;
  const HRESULT hr = (target.*Method)(text, &answer);
  return give_text(hr, answer, result);
}
template <auto Method>
HRESULT number(ITessavoCtrl& target, BSTR, VARIANT* result) noexcept {
  LONG value = 0;
  const HRESULT hr = (target.*Method)(&value);
  return give_number(hr, value, result);
}

struct Member {
  DISPID id;
  Shape shape;
  MemberCall call;
};

// Every call made here; the first row whose id and shape fit takes it.
constexpr Member kMembers[] = {
    {DISPID_TESSAVO_ARGMODE, Shape::kRead, &read_text<&ITessavoCtrl::get_argMode>},
    {DISPID_TESSAVO_ARGMODE, Shape::kWrite, &write_text<&ITessavoCtrl::put_argMode>},
    {DISPID_TESSAVO_ARGNAME, Shape::kRead, &read_text<&ITessavoCtrl::get_argName>},
    {DISPID_TESSAVO_ARGNAME, Shape::kWrite, &write_text<&ITessavoCtrl::put_argName>},
    {DISPID_TESSAVO_ARGUMENT, Shape::kRead, &read_text<&ITessavoCtrl::get_argument>},
    {DISPID_TESSAVO_ARGUMENT, Shape::kWrite, &write_text<&ITessavoCtrl::put_argument>},
    {DISPID_TESSAVO_FILEEXIST, Shape::kCallWithText, &text_to_number<&ITessavoCtrl::FileExist>},
    {DISPID_TESSAVO_GETVERSION, Shape::kCallWithText, &text_to_text<&ITessavoCtrl::GetVersion>},
    {DISPID_TESSAVO_INIT, Shape::kCallWithText, &text_to_number<&ITessavoCtrl::Init>},
    {DISPID_TESSAVO_LAUNCH, Shape::kCall, &number<&ITessavoCtrl::Launch>},
};

}  // namespace

bool DirectInvoke(ITessavoCtrl& target, ITypeInfo& info, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                  EXCEPINFO* exception, UINT* arg_error, HRESULT& hr) noexcept {
  if (params == nullptr) return false;
  for (const Member& row : kMembers) {
    BSTR text = nullptr;
    if (row.id != member || !has_shape(row.shape, flags, *params, &text)) continue;
    hr = row.call(target, text, result);
    if (FAILED(hr)) {
      Failed stand_in(hr);
      hr = info.Invoke(static_cast<ITessavoCtrl*>(&stand_in), member, flags, params, result, exception, arg_error);
    }
    return true;
  }
  return false;
}
