/*
 * Turns one Invoke call, described as data, into text of everything it left behind, and lists the
 * table of calls a differential test makes. Params builds the DISPPARAMS for a ParamsShape and
 * keeps its BSTRs alive until after the call. Record fills fresh, marked outputs, clears the
 * thread's error information, calls the supplied function once, and renders the outcome before
 * anything is freed. ForEachCall walks members × flags × shapes × pointer sets, so two roads can
 * run on identical inputs and their texts be compared.
 */
#include "call_record.h"

#include <sstream>

#include "resources/dispatch_ids.h"
#include "script_host.h"

namespace dispatch_test {

namespace {

// Preset into the argument-error index so the text shows whether the callee wrote it.
constexpr UINT kUntouchedIndex = 0xBEEF;
// Together with E_FAIL in scode, a mark that shows whether the callee cleared or rewrote the
// exception record.
constexpr WORD kExceptionCode = 77;

// An IUnknown left in the result variant before a call: shows whether the
// call clears the variant or writes over it.
class Counted : public IUnknown {
 public:
  STDMETHOD(QueryInterface)(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Counts without ever deleting, since the object lives on Record's stack; a drop from 1 to 0
  // shows the callee released the variant it was given.
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  LONG refs = 0;
};

// Builds the DISPPARAMS of a shape and owns what it allocates.
class Params {
 public:
  Params(const ParamsShape& shape, const std::wstring& name) : named_(shape.named) {
    for (const ArgShape& a : shape.args) {
      VARIANT v;
      VariantInit(&v);
      V_VT(&v) = a.type;
      BSTR text = nullptr;
      if (a.text != nullptr) {
        // A text of "*" with no length stands for the caller's name. Any other text is copied by
        // its length, so L"" with 0 units gives an empty BSTR and kWithNul with 5 units keeps its
        // inner NUL. A null text leaves the BSTR null.
        text = a.text_units == 0 && a.text[0] == L'*' ? SysAllocString(name.c_str())
                                                      : SysAllocStringLen(a.text, a.text_units);
      }
      switch (a.type) {
        case VT_BSTR: V_BSTR(&v) = text; break;
        // By-reference texts are only collected here: texts_ may still reallocate, so their
        // addresses are taken in the second loop.
        case VT_BSTR | VT_BYREF: texts_.push_back(text); break;
        // DISP_E_PARAMNOTFOUND in a VT_ERROR is the usual marker for a left-out optional argument.
        case VT_ERROR: V_ERROR(&v) = DISP_E_PARAMNOTFOUND; break;
        default: V_I4(&v) = a.number; break;
      }
      values_.push_back(v);
    }
    // By-reference arguments point into texts_, which no longer moves.
    size_t next = 0;
    for (VARIANT& v : values_) {
      // The nth by-reference variant gets the nth collected text, matching the order they were
      // pushed.
      if (V_VT(&v) == (VT_BSTR | VT_BYREF)) V_BSTRREF(&v) = &texts_[next++];
    }
    // Empty argument or name lists are passed as null pointers with a count of 0.
    params_ = {values_.empty() ? nullptr : values_.data(), named_.empty() ? nullptr : named_.data(),
               static_cast<UINT>(values_.size()), static_cast<UINT>(named_.size())};
  }
  ~Params() {
    for (VARIANT& v : values_) {
      // By-reference variants are skipped; their texts, including any a callee wrote through the
      // reference, are freed from texts_ below.
      if (V_VT(&v) != (VT_BSTR | VT_BYREF)) VariantClear(&v);
    }
    for (BSTR t : texts_) SysFreeString(t);
  }
  Params(const Params&) = delete;
  Params& operator=(const Params&) = delete;

  DISPPARAMS* get() { return &params_; }
  // The arguments as they are now, to see that nobody changed them.
  std::wstring Shown() const {
    std::wstring shown;
    for (const VARIANT& v : values_) {
      shown += V_VT(&v) == (VT_BSTR | VT_BYREF) ? L"ref " + Text(*V_BSTRREF(&v)) : dispatch_test::Shown(v);
      shown += L"; ";
    }
    return shown;
  }

 private:
  static std::wstring Text(BSTR s) { return s == nullptr ? L"<null>" : std::wstring(s, SysStringLen(s)); }
  std::vector<VARIANT> values_;
  std::vector<BSTR> texts_;
  std::vector<DISPID> named_;
  DISPPARAMS params_;
};

// Everything a call left behind, as text.
std::wstring Shown(HRESULT hr, const VARIANT* result, const Counted& left_in_result, const EXCEPINFO* exception,
                   const UINT* arg_error, const Params& params) {
  std::wostringstream out;
  out << std::hex << L"hr " << static_cast<unsigned long>(hr) << std::dec;
  if (result != nullptr) {
    // A variant still holding the preset IUnknown is named rather than printed, so the text says
    // only whether it was kept.
    out << L", result " << (V_VT(result) == VT_UNKNOWN ? L"the old IUnknown" : dispatch_test::Shown(*result));
  }
  out << L", old IUnknown references " << left_in_result.refs;
  if (exception != nullptr) {
    // Unlike Params::Text, these stop at the first NUL.
    auto text = [](BSTR s) { return s == nullptr ? std::wstring(L"<null>") : std::wstring(s); };
    out << L", exception " << exception->wCode << L"/" << std::hex << static_cast<unsigned long>(exception->scode)
        << std::dec << L"/" << exception->dwHelpContext << L"/" << text(exception->bstrSource) << L"/"
        << text(exception->bstrDescription) << L"/" << text(exception->bstrHelpFile) << L"/"
        << (exception->pfnDeferredFillIn != nullptr);
  }
  if (arg_error != nullptr) out << L", argument error " << *arg_error;
  out << L", arguments after: " << params.Shown();
  return out.str();
}

}  // namespace

std::wstring Record(const ParamsShape& shape, const Pointers& p, const std::wstring& name, const InvokeFn& invoke) {
  Params params(shape, name);
  Counted old;
  VARIANT result;
  VariantInit(&result);
  V_VT(&result) = VT_UNKNOWN;
  V_UNKNOWN(&result) = &old;
  old.AddRef();
  EXCEPINFO exception = {};
  exception.wCode = kExceptionCode;
  exception.scode = E_FAIL;
  UINT arg_error = kUntouchedIndex;
  SetErrorInfo(0, nullptr);  // what an earlier call left for the thread
  // Each optional pointer is passed or replaced by null as the Pointers entry says; the same
  // choice is made when rendering, so an output not passed is not shown.
  const HRESULT hr = invoke(p.params ? params.get() : nullptr, p.result ? &result : nullptr,
                            p.exception ? &exception : nullptr, p.arg_error ? &arg_error : nullptr);
  std::wstring outcome = Shown(hr, p.result ? &result : nullptr, old, p.exception ? &exception : nullptr,
                               p.arg_error ? &arg_error : nullptr, params);
  // Frees whatever the callee left, releasing the old IUnknown if it is still there; the exception
  // strings start null from the zeroed record.
  VariantClear(&result);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return outcome;
}

void ForEachCall(const std::function<void(const CallShape&)>& each) {
  static const wchar_t kWithNul[] = L"ab\0cd";
  const ArgShape name{VT_BSTR, L"*", 0, 0};
  const ArgShape null_text{VT_BSTR, nullptr, 0, 0};
  const ArgShape empty_text{VT_BSTR, L"", 0, 0};
  const ArgShape nul_inside{VT_BSTR, kWithNul, 5, 0};
  const ArgShape name_by_ref{VT_BSTR | VT_BYREF, L"*", 0, 0};
  const ArgShape number{VT_I4, nullptr, 0, 42};
  const ArgShape empty{VT_EMPTY, nullptr, 0, 0};
  const ArgShape null{VT_NULL, nullptr, 0, 0};
  const ArgShape missing{VT_ERROR, nullptr, 0, 0};
  const DISPID put = DISPID_PROPERTYPUT;
  const ParamsShape shapes[] = {
      {"no argument", {}, {}},
      {"the name", {name}, {}},
      {"null text", {null_text}, {}},
      {"empty text", {empty_text}, {}},
      {"text with NUL", {nul_inside}, {}},
      {"name by reference", {name_by_ref}, {}},
      {"number", {number}, {}},
      {"empty", {empty}, {}},
      {"null", {null}, {}},
      {"missing", {missing}, {}},
      {"two names", {name, name}, {}},
      {"the name as written value", {name}, {put}},
      {"null text as written value", {null_text}, {put}},
      {"number as written value", {number}, {put}},
      {"name by reference as written value", {name_by_ref}, {put}},
      {"the name named 0", {name}, {0}},
      {"two names, one the written value", {name, name}, {put}},
  };
  const Pointers pointers[] = {
      {"all pointers", true, true, true, true},
      {"no result", true, false, true, true},
      {"no exception record or argument index", true, true, false, false},
      {"no parameters", false, true, true, true},
  };
  // The ids the control's members use, plus 0, 8 and DISPID_PROPERTYPUT, which name no member.
  const DISPID members[] = {DISPID_TESSAVO_ARGMODE,    DISPID_TESSAVO_ARGNAME, DISPID_TESSAVO_ARGUMENT,
                            DISPID_TESSAVO_FILEEXIST,  DISPID_TESSAVO_GETVERSION, DISPID_TESSAVO_INIT,
                            DISPID_TESSAVO_LAUNCH,     0,
                            8,                         DISPID_PROPERTYPUT};
  // 1|2|4|8 = 15, so the loop below tries all 16 flag values from 0 to 15.
  const WORD all_flags = DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;

  // 10 members × 16 flags × 52 shape and pointer pairs give 8320 calls. The 52 pairs are 16 shapes
  // with 3 pointer sets each, plus the first shape with all 4.
  for (const DISPID member : members) {
    for (WORD flags = 0; flags <= all_flags; ++flags) {
      for (const ParamsShape& shape : shapes) {
        for (const Pointers& p : pointers) {
          // Without DISPPARAMS the shape is never passed, so every shape would make the same call.
          if (!p.params && &shape != &shapes[0]) continue;  // one call without parameters is enough
          each({member, flags, shape, p});
        }
      }
    }
  }
}

}  // namespace dispatch_test
