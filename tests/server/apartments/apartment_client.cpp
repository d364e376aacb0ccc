/*
 * Drives one control through its properties and methods in a fixed order (vtable put/get round
 * trips, Init, GetVersion, FileExist and Launch, then late-bound calls through IDispatch, then an
 * advise and unadvise on its event connection point) and turns each result into a text line "call
 * -> code value". Because the lines are plain text, a test can compare the list from a control
 * called directly with the list from one reached through a proxy. It can also compare both with
 * expected_results.
 */
#include "apartment_client.h"

#include "base/bstr.h"
#include "base/com_ptr.h"

namespace apartments {

// The pass stores this through put_argument, expected_results expects it back from both the vtable
// get and the dispatch get, and the multithreaded test compares the launched client's parameters
// with it.
const wchar_t kArgument[] = L"-server eu1 -windowed";

namespace {

const wchar_t kClient[] = L"QuendalorClient.exe";
const wchar_t kRecordVersion[] = L"7.1 build 5";

std::wstring hex(HRESULT hr) {
  wchar_t text[16] = {};
  wsprintfW(text, L"%08lX", static_cast<unsigned long>(hr));
  return text;
}

// An owned BSTR that reads a null string as "<null>", so a test tells it
// from an empty one.
class Text : public Bstr {
 public:
  using Bstr::Bstr;
  std::wstring str() const { return get() == nullptr ? L"<null>" : Bstr::str(); }
};

// For example, line(L"Launch()", S_OK, L"1") gives "Launch() -> 00000000 1"; an empty value leaves
// the trailing space that expected_results spells out.
std::wstring line(const std::wstring& call, HRESULT hr, const std::wstring& value) {
  return call + L" -> " + hex(hr) + L" " + value;
}

// A property put followed by its get, through the vtable.
using Put = HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*)(BSTR);
using Get = HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*)(BSTR*);
// The temporary Text lives to the end of the full expression, so its BSTR stays valid through the
// put. The line carries put's code if put failed, else get's, and "<null>" when get left the
// string null.
std::wstring round_trip(ITessavoCtrl* control, const wchar_t* name, Put put, Get get, const wchar_t* value) {
  const HRESULT put_hr = (control->*put)(Text(value).get());
  Text read;
  const HRESULT get_hr = (control->*get)(read.put());
  return line(std::wstring(name) + L" put/get", put_hr == S_OK ? get_hr : put_hr, read.str());
}

std::wstring long_call(const wchar_t* name, const std::wstring& argument, HRESULT hr, LONG value) {
  return line(std::wstring(name) + L"(" + argument + L")", hr, std::to_wstring(value));
}

// Returning after a failed QueryInterface leaves the later lines out, so the list differs in
// length from the expected one and the comparison fails.
void dispatch_calls(ITessavoCtrl* control, std::vector<std::wstring>& out) {
  ComPtr<IDispatch> dispatch;
  HRESULT hr = control->QueryInterface(IID_IDispatch, dispatch.put_void());
  out.push_back(line(L"QueryInterface(IDispatch)", hr, L""));
  if (FAILED(hr)) return;
  wchar_t name[] = L"GetVersion";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  out.push_back(line(L"GetIDsOfNames(GetVersion)", hr, std::to_wstring(id)));

  VARIANT argument;
  VariantInit(&argument);
  V_VT(&argument) = VT_BSTR;
  V_BSTR(&argument) = SysAllocString(kClient);
  DISPPARAMS params{&argument, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
  out.push_back(line(L"Invoke(GetVersion, client)", hr,
                     V_VT(&result) == VT_BSTR ? std::wstring(V_BSTR(&result)) : L"type " + std::to_wstring(V_VT(&result))));
  VariantClear(&result);
  VariantClear(&argument);

  DISPPARAMS none{};
  // A property get by the fixed DISPID 3 with no arguments; the expected line requires it to give
  // back kArgument.
  hr = dispatch->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  out.push_back(line(L"Invoke(argument get)", hr,
                     V_VT(&result) == VT_BSTR ? std::wstring(V_BSTR(&result)) : L"type " + std::to_wstring(V_VT(&result))));
  VariantClear(&result);
}

HRESULT connection_point(ITessavoCtrl* control, ComPtr<IConnectionPoint>& point) {
  ComPtr<IConnectionPointContainer> container;
  HRESULT hr = control->QueryInterface(IID_IConnectionPointContainer, container.put_void());
  if (SUCCEEDED(hr)) hr = container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put());
  return hr;
}

void event_calls(ITessavoCtrl* control, Sink& sink, std::vector<std::wstring>& out) {
  ComPtr<IConnectionPoint> point;
  HRESULT hr = connection_point(control, point);
  out.push_back(line(L"FindConnectionPoint(events)", hr, L""));
  if (FAILED(hr)) return;
  DWORD cookie = 0;
  hr = point->Advise(&sink, &cookie);
  out.push_back(line(L"Advise", hr, std::to_wstring(cookie)));
  // S_OK only keeps the line in its "call -> code value" form; the value carries the check.
  out.push_back(line(L"sink held while connected", S_OK, sink.refs > 0 ? L"yes" : L"no"));
  hr = point->Unadvise(cookie);
  out.push_back(line(L"Unadvise", hr, L""));
  // 0 here means the connection point released each reference that Advise took.
  out.push_back(line(L"sink references after Unadvise", S_OK, std::to_wstring(sink.refs.load())));
}

}  // namespace

// dir is declared before record, so it is built first and the copy into it can happen inside
// record's initializer; the copy's path becomes "start" and the folder "work_path".
PreparedRecord::PreparedRecord()
    : record({{L"start", (dir.add_copy(testing_support::built_file(kClient), kClient)).wstring()},
              {L"work_path", dir.str()},
              {L"version", kRecordVersion}}) {}

// All three accepted IIDs get the same IDispatch pointer, AddRef'd before it is handed out so the
// caller's Release balances it.
HRESULT Sink::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_IDispatch) &&
      !IsEqualGUID(iid, DIID__ITessavoCtrlEvents))
    return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IDispatch*>(this);
  return S_OK;
}

HRESULT create_control(ITessavoCtrl** control) {
  return CoCreateInstance(CLSID_TessavoCtrl, nullptr, CLSCTX_INPROC_SERVER, IID_ITessavoCtrl,
                          reinterpret_cast<void**>(control));
}

// value starts at -9 and is reused, so an out-parameter a call leaves unwritten shows as -9 or the
// previous call's value. Init with "a..b" is expected to give 0, and with the prepared record 1.
std::vector<std::wstring> exercise(ITessavoCtrl* control, const std::wstring& record, Sink& sink) {
  std::vector<std::wstring> out;
  out.push_back(round_trip(control, L"argMode", &ITessavoCtrl::put_argMode, &ITessavoCtrl::get_argMode, L"x"));
  out.push_back(round_trip(control, L"argName", &ITessavoCtrl::put_argName, &ITessavoCtrl::get_argName, L"player"));
  out.push_back(round_trip(control, L"argument", &ITessavoCtrl::put_argument, &ITessavoCtrl::get_argument, kArgument));

  LONG value = -9;
  HRESULT hr = control->Init(Text(L"a..b").get(), &value);
  out.push_back(long_call(L"Init", L"a..b", hr, value));
  hr = control->Init(Text(record.c_str()).get(), &value);
  out.push_back(long_call(L"Init", L"record", hr, value));
  for (const wchar_t* file : {L"", kClient}) {
    Text version;
    hr = control->GetVersion(Text(file).get(), version.put());
    out.push_back(line(L"GetVersion(" + std::wstring(file) + L")", hr, version.str()));
  }
  for (const wchar_t* file : {kClient, L"missing.txt"}) {
    hr = control->FileExist(Text(file).get(), &value);
    out.push_back(long_call(L"FileExist", file, hr, value));
  }
  hr = control->Launch(&value);
  out.push_back(long_call(L"Launch", L"", hr, value));

  dispatch_calls(control, out);
  event_calls(control, sink, out);
  return out;
}

// Must stay in the order exercise appends its lines, since the vectors are compared element by
// element.
std::vector<std::wstring> expected_results() {
  return {
      L"argMode put/get -> 00000000 x",
      L"argName put/get -> 00000000 player",
      std::wstring(L"argument put/get -> 00000000 ") + kArgument,
      L"Init(a..b) -> 00000000 0",
      L"Init(record) -> 00000000 1",
      std::wstring(L"GetVersion() -> 00000000 ") + kRecordVersion,
      L"GetVersion(QuendalorClient.exe) -> 00000000 2.5.0.13",
      L"FileExist(QuendalorClient.exe) -> 00000000 1",
      L"FileExist(missing.txt) -> 00000000 0",
      L"Launch() -> 00000000 1",
      L"QueryInterface(IDispatch) -> 00000000 ",
      L"GetIDsOfNames(GetVersion) -> 00000000 5",
      L"Invoke(GetVersion, client) -> 00000000 2.5.0.13",
      std::wstring(L"Invoke(argument get) -> 00000000 ") + kArgument,
      L"FindConnectionPoint(events) -> 00000000 ",
      L"Advise -> 00000000 1",
      L"sink held while connected -> 00000000 yes",
      L"Unadvise -> 00000000 ",
      L"sink references after Unadvise -> 00000000 0",
  };
}

// The cookie is dropped and Unadvise is never called, so the sink stays connected; Advise is
// skipped when the lookup failed.
bool advise_witness(ITessavoCtrl* control, Sink& sink) {
  ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
  return SUCCEEDED(connection_point(control, point)) && SUCCEEDED(point->Advise(&sink, &cookie));
}

}  // namespace apartments
