#include "control/direct_invoke.h"

#include "framework/uncounted_dispatch.h"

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
// variant is overwritten, not cleared first; a property write leaves it
// alone.
HRESULT give_text(HRESULT hr, BSTR text, VARIANT* result) noexcept {
  if (FAILED(hr)) return hr;
  V_VT(result) = VT_BSTR;
  V_BSTR(result) = text;
  return hr;
}
HRESULT give_number(HRESULT hr, LONG number, VARIANT* result) noexcept {
  if (FAILED(hr)) return hr;
  V_VT(result) = VT_I4;
  V_I4(result) = number;
  return hr;
}

HRESULT read(ITessavoCtrl& target, DISPID member, VARIANT* result) noexcept {
  BSTR text = nullptr;
  HRESULT hr = E_UNEXPECTED;
  switch (member) {
    case kArgMode: hr = target.get_argMode(&text); break;
    case kArgName: hr = target.get_argName(&text); break;
    case kArgument: hr = target.get_argument(&text); break;
    default: break;
  }
  return give_text(hr, text, result);
}

HRESULT write(ITessavoCtrl& target, DISPID member, BSTR text) noexcept {
  switch (member) {
    case kArgMode: return target.put_argMode(text);
    case kArgName: return target.put_argName(text);
    case kArgument: return target.put_argument(text);
    default: return E_UNEXPECTED;
  }
}

HRESULT call(ITessavoCtrl& target, DISPID member, BSTR text, VARIANT* result) noexcept {
  LONG number = 0;
  HRESULT hr = E_UNEXPECTED;
  switch (member) {
    case kFileExist: hr = target.FileExist(text, &number); break;
    case kInit: hr = target.Init(text, &number); break;
    case kLaunch: hr = target.Launch(&number); break;
    case kGetVersion: {
      BSTR version = nullptr;
      hr = target.GetVersion(text, &version);
      return give_text(hr, version, result);
    }
    default: break;
  }
  return give_number(hr, number, result);
}

// Whether the call has a shape made here; `text` receives its one argument.
bool direct_shape(DISPID member, WORD flags, const DISPPARAMS& params, BSTR* text) noexcept {
  switch (member) {
    case kArgMode:
    case kArgName:
    case kArgument:
      if (is_read(flags)) return no_arguments(params);
      return flags == DISPATCH_PROPERTYPUT && one_text(params, true, text);
    case kFileExist:
    case kGetVersion:
    case kInit: return is_call(flags) && one_text(params, false, text);
    case kLaunch: return is_call(flags) && no_arguments(params);
    default: return false;
  }
}

}  // namespace

bool DirectInvoke(ITessavoCtrl& target, ITypeInfo& info, DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                  EXCEPINFO* exception, UINT* arg_error, HRESULT& hr) noexcept {
  BSTR text = nullptr;
  if (params == nullptr || result == nullptr || !direct_shape(member, flags, *params, &text)) return false;
  if (flags == DISPATCH_PROPERTYPUT) {
    hr = write(target, member, text);
  } else if (member <= kArgument) {
    hr = read(target, member, result);
  } else {
    hr = call(target, member, text, result);
  }
  if (FAILED(hr)) {
    Failed stand_in(hr);
    hr = info.Invoke(static_cast<ITessavoCtrl*>(&stand_in), member, flags, params, result, exception, arg_error);
  }
  return true;
}
