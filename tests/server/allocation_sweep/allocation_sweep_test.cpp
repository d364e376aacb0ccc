// Out of memory at every allocation point of every road a host or a page
// takes into the library: each call answers with the right value or says
// that memory ran out, nothing stays locked or allocated after unload, and
// a failed registration leaves the registry as it found it.
#include <windows.h>
#include <docobj.h>
#include <objsafe.h>
#include <olectl.h>
#include <oleidl.h>
#include <servprov.h>
#include <urlmon.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Tessavo1.h"
#include "guid_text.h"
#include "install_record.h"
#include "page_site.h"
#include "registration_leftovers.h"
#include "registry_dump.h"
#include "run_program.h"
#include "server_host.h"
#include "server_registry.h"
#include "site_lock_cases.h"
#include "sweep.h"
#include "test_files.h"
#include "type_library_registration.h"

namespace {

using host::Outer;
using host::Ref;
using host::Sink;
using sweep::Free;
using sweep::SweepRun;
using sweep::Scenario;
using testing_support::AllocationFaults;
using testing_support::InstallRecord;
using testing_support::PageDocument;
using testing_support::PageSite;

// The page address each sited road offers to the control.
const wchar_t kAllowedPage[] = L"https://play.quendalor.example/launch/index.html";

// The value a step gave, compared across the runs of one sweep: the run
// that refuses nothing says what is right.
class Expected {
 public:
  // The run whose refused_point is 0 records each step's value; every other run must give the same
  // value for a step, so that run must come before the others, and a step it never reached counts
  // as a problem.
  void Value(SweepRun& run, const std::string& step, const std::wstring& value) {
    if (run.refused_point() == 0) {
      values_[step] = value;
      return;
    }
    const auto known = values_.find(step);
    if (known == values_.end()) {
      run.Problem(step + " gave a value the full run never gave");
    } else if (known->second != value) {
      run.Problem(step + " gave \"" + std::string(value.begin(), value.end()) + "\" instead of \"" +
                  std::string(known->second.begin(), known->second.end()) + "\"");
    }
  }

 private:
  // Step name to the value the full run gave, as text.
  std::map<std::string, std::wstring> values_;
};

// A null BSTR shows as <null>, so it never compares equal to an empty text; SysStringLen keeps any
// embedded nulls.
std::wstring text_of(BSTR text) { return text == nullptr ? L"<null>" : std::wstring(text, SysStringLen(text)); }

// A BSTR of the test's own, given to the library as an argument.
class Arg {
 public:
  // Owns the BSTR for its lifetime; copies are deleted so it is freed exactly once.
  explicit Arg(const wchar_t* text) : text_(SysAllocString(text)) {}
  ~Arg() { SysFreeString(text_); }
  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;
  BSTR get() const { return text_; }

 private:
  BSTR text_;
};

// Gets the class factory, then a control; on either failure it checks that no object came back
// with the error and returns false. Most roads call it before Arm, and PlainCreation calls it
// after, to sweep creation itself.
bool new_control(SweepRun& run, Ref<ITessavoCtrl>& control) {
  Ref<IClassFactory> factory;
  if (!run.Answer(run.library.GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void()), S_OK,
                  "DllGetClassObject")) {
    run.Check(!factory, "DllGetClassObject failed with an object");
    return false;
  }
  if (!run.Answer(factory->CreateInstance(nullptr, IID_ITessavoCtrl, control.put_void()), S_OK, "CreateInstance")) {
    run.Check(!control, "CreateInstance failed with an object");
    return false;
  }
  return true;
}

// Where a site keeps the page's address.
enum class AddressSource { kMoniker, kContainer, kService };

// A container's site offering the page's address in one place only.
PageSite::Offer offer_of(AddressSource source, PageDocument* document) {
  // Only the service offer leaves client_site off, so the address can then be reached only through
  // the document service; the moniker case gives the address as text, the container case through
  // the document.
  PageSite::Offer offer;
  offer.client_site = source != AddressSource::kService;
  if (source == AddressSource::kMoniker) offer.moniker = kAllowedPage;
  if (source == AddressSource::kContainer) offer.container = document;
  if (source == AddressSource::kService) offer.document_service = document;
  return offer;
}

// Sweeps `scenario` and prints what it reached and what that cost.
void sweep_and_report(const char* name, const Scenario& scenario) {
  // Times the whole sweep with steady_clock; the printed line starts with [sweep], which is how
  // the parent finds it in the child's output.
  const auto started = std::chrono::steady_clock::now();
  const sweep::SweepResult result = sweep::Sweep(name, scenario);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  std::printf("[sweep] %s: %ld allocation points, swept at %ld, %ld runs (%ld refusing two points), %lld ms\n",
              name, result.points, result.swept, result.runs, result.pairs, static_cast<long long>(ms));
}

// What one road keeps across the runs of its sweep.
struct Road {
  std::wstring record;        // the install record Init selects
  Expected expected;
  std::wstring unregistered;  // the registry's footprint before the sweep
  std::wstring registered;    // and after a whole registration
};

// ---- The object's roads ---------------------------------------------------

void ClassObject(SweepRun& run, Road& /*road*/) {
  run.Arm();
  Ref<IClassFactory> factory;
  if (run.Answer(run.library.GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void()), S_OK,
                 "DllGetClassObject")) {
    Ref<IUnknown> unknown;
    run.Answer(factory->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK, "QueryInterface(IUnknown)");
    run.Answer(factory->LockServer(TRUE), S_OK, "LockServer(TRUE)");
    // While the lock is held CanUnloadNow must answer S_FALSE, whatever allocation was refused.
    run.Check(run.library.CanUnloadNow() == S_FALSE, "a locked server may be unloaded");
    run.Answer(factory->LockServer(FALSE), S_OK, "LockServer(FALSE)");
  }
  Ref<IUnknown> other;
  // A class object asked for an interface it lacks gives E_NOINTERFACE, and an unserved CLSID
  // gives CLASS_E_CLASSNOTAVAILABLE; neither may leave an object in other.
  run.Answer(run.library.GetClassObject(CLSID_TessavoCtrl, IID_IDispatch, other.put_void()), E_NOINTERFACE,
             "DllGetClassObject(IDispatch)");
  run.Answer(run.library.GetClassObject(IID_IDispatch, IID_IClassFactory, other.put_void()),
             CLASS_E_CLASSNOTAVAILABLE, "DllGetClassObject(another class)");
  run.Check(!other, "a refused class object was handed out");
  run.Disarm();
}

void PlainCreation(SweepRun& run, Road& /*road*/) {
  run.Arm();
  Ref<ITessavoCtrl> control;
  new_control(run, control);
  control.reset();
  run.Disarm();
}

void AggregatedCreation(SweepRun& run, Road& /*road*/) {
  // Created before Arm, so the outer object itself is not part of the swept road.
  Outer outer;
  run.Arm();
  Ref<IClassFactory> factory;
  if (run.Answer(run.library.GetClassObject(CLSID_TessavoCtrl, IID_IClassFactory, factory.put_void()), S_OK,
                 "DllGetClassObject") &&
      run.Answer(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK,
                 "CreateInstance(aggregated)")) {
    Ref<ITessavoCtrl> control;
    if (run.Answer(outer.inner->QueryInterface(IID_ITessavoCtrl, control.put_void()), S_OK,
                   "inner QueryInterface")) {
      // The inner object's other interfaces count on the outer object, so holding control raises
      // its count from 1 to 2.
      run.Check(outer.refs == 2, "the inner face does not count on the outer object");
      control.reset();
    }
    // Releasing the inner unknown ends the aggregate; clearing the pointer lets the check below
    // catch an aggregate handed out along with a failure.
    outer.inner->Release();
    outer.inner = nullptr;
  }
  run.Check(outer.inner == nullptr, "a refused aggregate was handed out");
  run.Check(outer.refs == 1, "the outer object's count changed");
  run.Disarm();
}

void EveryInterface(SweepRun& run, Road& /*road*/) {
  Ref<ITessavoCtrl> control;
  if (!new_control(run, control)) return;
  host::Site site;
  run.Arm();
  // Each of these must be served; IProvideClassInfo below must not.
  const IID* faces[] = {&IID_IUnknown, &IID_ITessavoCtrl, &IID_IDispatch, &IID_IConnectionPointContainer,
                        &IID_IObjectWithSite, &IID_IObjectSafety};
  for (const IID* iid : faces) {
    Ref<IUnknown> face;
    run.Answer(control->QueryInterface(*iid, face.put_void()), S_OK, "QueryInterface");
  }
  Ref<IUnknown> none;
  run.Answer(control->QueryInterface(IID_IProvideClassInfo, none.put_void()), E_NOINTERFACE,
             "QueryInterface(IProvideClassInfo)");

  Ref<IObjectSafety> safety;
  if (run.Answer(control->QueryInterface(IID_IObjectSafety, safety.put_void()), S_OK, "IObjectSafety")) {
    DWORD supported = 0;
    DWORD enabled = 0;
    run.Answer(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK,
               "GetInterfaceSafetyOptions");
    // Enabling untrusted-caller safety for IDispatch must be accepted even under refused
    // allocations.
    run.Answer(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                 INTERFACESAFE_FOR_UNTRUSTED_CALLER),
               S_OK, "SetInterfaceSafetyOptions");
  }
  Ref<IObjectWithSite> with_site;
  if (run.Answer(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK, "IObjectWithSite")) {
    run.Answer(with_site->SetSite(&site), S_OK, "SetSite");
    Ref<IUnknown> got;
    if (run.Answer(with_site->GetSite(IID_IUnknown, got.put_void()), S_OK, "GetSite")) {
      // GetSite for IUnknown must give back the same site object, compared by pointer.
      run.Check(got.get() == &site, "GetSite gave another site");
    }
    got.reset();
    run.Answer(with_site->SetSite(nullptr), S_OK, "SetSite(null)");
  }
  UINT count = 0;
  if (run.Answer(control->GetTypeInfoCount(&count), S_OK, "GetTypeInfoCount")) {
    // The control must expose exactly one type information.
    run.Check(count == 1, "GetTypeInfoCount is not 1");
  }
  Ref<ITypeInfo> info;
  run.Answer(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.put()), S_OK, "GetTypeInfo");
  info.reset();
  safety.reset();
  with_site.reset();
  control.reset();
  // Once everything is released, no reference on the site may remain, whichever call failed.
  run.Check(site.refs == 0, "the site is still held");
  run.Disarm();
}

// A property written and read back, through the vtable: it holds the new
// text, or the one it held before when the write ran out of memory.
void property_by_vtable(SweepRun& run, ITessavoCtrl* control, const char* name,
                        HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*put)(BSTR),
                        HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*get)(BSTR*)) {
  BSTR before = nullptr;
  // The first read keeps the old text for comparison when the write fails; if it failed too there
  // is nothing to compare and only a whole write is checked.
  const bool known = run.Answer((control->*get)(&before), S_OK, name);
  const std::wstring old_text = text_of(before);
  Free(before);
  const Arg value(L"a text long enough to need a block of its own");
  const bool written = run.Answer((control->*put)(value.get()), S_OK, name);
  BSTR read = nullptr;
  if (run.Answer((control->*get)(&read), S_OK, name)) {
    if (written) {
      run.Check(text_of(read) == text_of(value.get()), std::string(name) + " does not hold what was written");
    } else if (known) {
      run.Check(text_of(read) == old_text, std::string(name) + " lost its text in a failed write");
    }
  } else {
    // A failed read must leave its out parameter null.
    run.Check(read == nullptr, std::string(name) + " failed with a value");
  }
  Free(read);
}

void MembersByVtable(SweepRun& run, Road& road) {
  Ref<ITessavoCtrl> control;
  if (!new_control(run, control)) return;
  run.Arm();
  property_by_vtable(run, control.get(), "argMode", &ITessavoCtrl::put_argMode, &ITessavoCtrl::get_argMode);
  property_by_vtable(run, control.get(), "argName", &ITessavoCtrl::put_argName, &ITessavoCtrl::get_argName);
  property_by_vtable(run, control.get(), "argument", &ITessavoCtrl::put_argument, &ITessavoCtrl::get_argument);
  const Arg name(road.record.c_str());
  // -7 is a marker that no call would give, so a failed Init must have overwritten it with 0.
  LONG selected = -7;
  const bool init = run.Answer(control->Init(name.get(), &selected), S_OK, "Init");
  if (init) {
    road.expected.Value(run, "Init", std::to_wstring(selected));
  } else {
    run.Check(selected == 0, "a failed Init gave a value");
  }
  // What the later members give depends on the record Init selected.
  const Arg file(L"client.exe");
  LONG exists = -7;
  // A result is recorded or compared only when this run's Init also succeeded.
  if (run.Answer(control->FileExist(file.get(), &exists), S_OK, "FileExist") && init) {
    road.expected.Value(run, "FileExist", std::to_wstring(exists));
  }
  BSTR version = nullptr;
  if (run.Answer(control->GetVersion(nullptr, &version), S_OK, "GetVersion") && init) {
    road.expected.Value(run, "GetVersion", text_of(version));
  }
  Free(version);
  LONG launched = -7;
  if (run.Answer(control->Launch(&launched), S_OK, "Launch") && init) {
    road.expected.Value(run, "Launch", std::to_wstring(launched));
  }
  control.reset();
  run.Disarm();
}

// One call through IDispatch: the member's id by name, then Invoke.
HRESULT invoke(SweepRun& run, IDispatch* dispatch, const wchar_t* member, WORD flags, std::vector<VARIANT> args,
               VARIANT* result, const char* what) {
  // A failed GetIDsOfNames is reported and returned without calling Invoke.
  LPOLESTR names[] = {const_cast<LPOLESTR>(member)};
  DISPID id = DISPID_UNKNOWN;
  const HRESULT named = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (!run.Answer(named, S_OK, what)) return named;
  DISPID put_id = DISPID_PROPERTYPUT;
  // args is taken by value and never cleared, so the BSTRs inside stay owned by the Arg objects
  // they came from.
  DISPPARAMS params = {args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0};
  // A property put must name its single argument DISPID_PROPERTYPUT; the other flags pass
  // arguments by position only.
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put_id;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception = {};
  UINT arg_error = 0;
  const HRESULT hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &exception,
                                      &arg_error);
  // The exception info is passed so the answer can report it; its three strings are freed
  // afterwards.
  run.Answer(hr, S_OK, what, &exception);
  Free(exception.bstrSource);
  Free(exception.bstrDescription);
  Free(exception.bstrHelpFile);
  return hr;
}

// Wraps the BSTR without copying it; the VARIANT must not be cleared, since the owning Arg frees
// the string.
VARIANT text_argument(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = text;
  return v;
}

// BSTR and 4-byte integer results become text; any other type shows its VARTYPE number, so a
// change of type compares unequal.
std::wstring shown(const VARIANT& v) {
  if (V_VT(&v) == VT_BSTR) return text_of(V_BSTR(&v));
  if (V_VT(&v) == VT_I4) return std::to_wstring(V_I4(&v));
  return L"<type " + std::to_wstring(V_VT(&v)) + L">";
}

void MembersByInvoke(SweepRun& run, Road& road) {
  Ref<ITessavoCtrl> control;
  if (!new_control(run, control)) return;
  run.Arm();
  Ref<IDispatch> dispatch;
  if (run.Answer(control->QueryInterface(IID_IDispatch, dispatch.put_void()), S_OK, "IDispatch")) {
    const Arg value(L"a text long enough to need a block of its own");
    for (const wchar_t* property : {L"argMode", L"argName", L"argument"}) {
      const std::string name(property, property + lstrlenW(property));
      VARIANT read;
      VariantInit(&read);
      const bool known =
          SUCCEEDED(invoke(run, dispatch.get(), property, DISPATCH_PROPERTYGET, {}, &read, name.c_str()));
      const std::wstring old_text = shown(read);
      // Frees what the read returned before the same VARIANT takes the next result.
      AllocationFaults::ClearVariant(&read);
      const bool written = SUCCEEDED(invoke(run, dispatch.get(), property, DISPATCH_PROPERTYPUT,
                                            {text_argument(value.get())}, nullptr, name.c_str()));
      if (SUCCEEDED(invoke(run, dispatch.get(), property, DISPATCH_PROPERTYGET, {}, &read, name.c_str()))) {
        if (written) {
          run.Check(shown(read) == text_of(value.get()), name + " does not hold what was written");
        } else if (known) {
          run.Check(shown(read) == old_text, name + " lost its text in a failed write");
        }
      }
      AllocationFaults::ClearVariant(&read);
    }
    const Arg name(road.record.c_str());
    VARIANT result;
    VariantInit(&result);
    const bool init =
        SUCCEEDED(invoke(run, dispatch.get(), L"Init", DISPATCH_METHOD, {text_argument(name.get())}, &result,
                         "Init"));
    if (init) road.expected.Value(run, "Init", shown(result));
    AllocationFaults::ClearVariant(&result);
    const Arg file(L"client.exe");
    const Arg empty(L"");
    const struct {
      const wchar_t* member;
      BSTR argument;
    } methods[] = {{L"FileExist", file.get()}, {L"GetVersion", empty.get()}, {L"Launch", nullptr}};
    for (const auto& m : methods) {
      const std::string member(m.member, m.member + lstrlenW(m.member));
      std::vector<VARIANT> args;
      if (m.argument != nullptr) args.push_back(text_argument(m.argument));
      if (SUCCEEDED(invoke(run, dispatch.get(), m.member, DISPATCH_METHOD, args, &result, member.c_str())) &&
          init) {
        road.expected.Value(run, member, shown(result));
      }
      AllocationFaults::ClearVariant(&result);
    }
  }
  dispatch.reset();
  control.reset();
  run.Disarm();
}

// Init under a site that names an allowed page in one place.
void sited_init(SweepRun& run, Road& road, AddressSource source) {
  Ref<ITessavoCtrl> control;
  if (!new_control(run, control)) return;
  // Document and site are built before Arm and outlive the control, so the counts checked at the
  // end cover everything the road did.
  PageDocument document(kAllowedPage);
  PageSite site(offer_of(source, &document));
  run.Arm();
  Ref<IObjectWithSite> with_site;
  if (run.Answer(control->QueryInterface(IID_IObjectWithSite, with_site.put_void()), S_OK, "IObjectWithSite") &&
      run.Answer(with_site->SetSite(site.unknown()), S_OK, "SetSite")) {
    const Arg argument(road.record.c_str());
    LONG selected = -7;
    if (run.Answer(control->Init(argument.get(), &selected), S_OK, "Init")) {
      road.expected.Value(run, "Init", std::to_wstring(selected));
    }
    // Drops the site before the control is released; the result is not checked.
    with_site->SetSite(nullptr);
  }
  with_site.reset();
  control.reset();
  run.Disarm();
  // Checked after every reference-holding object of the road is gone.
  run.Check(site.refs == 0, "the site is still held");
  run.Check(document.refs == 0, "the document is still held");
}

void InitUnderASiteWithAContainerMoniker(SweepRun& run, Road& road) { sited_init(run, road, AddressSource::kMoniker); }

void InitUnderASiteWithAContainerUrl(SweepRun& run, Road& road) { sited_init(run, road, AddressSource::kContainer); }

void InitUnderASiteWithADocumentService(SweepRun& run, Road& road) { sited_init(run, road, AddressSource::kService); }

void ConnectionPointsAndEnumerators(SweepRun& run, Road& /*road*/) {
  Ref<ITessavoCtrl> control;
  if (!new_control(run, control)) return;
  Sink first;
  Sink second;
  run.Arm();
  Ref<IConnectionPointContainer> container;
  if (run.Answer(control->QueryInterface(IID_IConnectionPointContainer, container.put_void()), S_OK,
                 "IConnectionPointContainer")) {
    Ref<IEnumConnectionPoints> points;
    if (run.Answer(container->EnumConnectionPoints(points.put()), S_OK, "EnumConnectionPoints")) {
      IConnectionPoint* point = nullptr;
      ULONG fetched = 0;
      // The first point enumerated must be the one for the event interface.
      if (run.Answer(points->Next(1, &point, &fetched), S_OK, "IEnumConnectionPoints::Next")) {
        IID iid = {};
        run.Answer(point->GetConnectionInterface(&iid), S_OK, "GetConnectionInterface");
        run.Check(IsEqualGUID(iid, DIID__ITessavoCtrlEvents), "the enumerated point is another");
        point->Release();
      }
      run.Answer(points->Reset(), S_OK, "IEnumConnectionPoints::Reset");
      run.Answer(points->Skip(1), S_OK, "IEnumConnectionPoints::Skip");
      Ref<IEnumConnectionPoints> copy;
      run.Answer(points->Clone(copy.put()), S_OK, "IEnumConnectionPoints::Clone");
    }
    Ref<IConnectionPoint> point;
    if (run.Answer(container->FindConnectionPoint(DIID__ITessavoCtrlEvents, point.put()), S_OK,
                   "FindConnectionPoint")) {
      DWORD cookies[2] = {0, 0};
      // A sink list that cannot grow answers with its own code for it.
      auto advise = [&](Sink* sink, DWORD* cookie) {
        const HRESULT hr = point->Advise(sink, cookie);
        return run.Answer(hr == CONNECT_E_ADVISELIMIT ? E_OUTOFMEMORY : hr, S_OK, "Advise");
      };
      const bool advised[2] = {advise(&first, &cookies[0]), advise(&second, &cookies[1])};
      Ref<IEnumConnections> connections;
      if (run.Answer(point->EnumConnections(connections.put()), S_OK, "EnumConnections")) {
        CONNECTDATA data[2] = {};
        ULONG fetched = 0;
        const HRESULT next = connections->Next(2, data, &fetched);
        // Next asks for 2: S_OK only when both sinks were advised, otherwise S_FALSE; for example
        // one failed Advise makes wanted 1.
        const ULONG wanted = (advised[0] ? 1u : 0u) + (advised[1] ? 1u : 0u);
        run.Answer(next, wanted == 2 ? S_OK : S_FALSE, "IEnumConnections::Next");
        if (SUCCEEDED(next)) run.Check(fetched == wanted, "IEnumConnections::Next fetched another number");
        // Each fetched CONNECTDATA holds a reference on its sink, which must be released or the
        // sink check at the end fails.
        for (ULONG i = 0; i < fetched && i < 2; ++i) data[i].pUnk->Release();
        run.Answer(connections->Reset(), S_OK, "IEnumConnections::Reset");
        Ref<IEnumConnections> copy;
        run.Answer(connections->Clone(copy.put()), S_OK, "IEnumConnections::Clone");
      }
      Ref<IConnectionPointContainer> back;
      run.Answer(point->GetConnectionPointContainer(back.put()), S_OK, "GetConnectionPointContainer");
      for (int i = 0; i < 2; ++i) {
        // Only cookies from successful Advise calls are unadvised.
        if (advised[i]) run.Answer(point->Unadvise(cookies[i]), S_OK, "Unadvise");
      }
    }
  }
  container.reset();
  control.reset();
  run.Disarm();
  run.Check(first.refs == 0 && second.refs == 0, "a sink is still held");
}

// ---- Registration --------------------------------------------------------

// Every key registration writes, in both classes roots.
std::wstring footprint() {
  // Each key is dumped below HKCR and below the user's Software\\Classes, each prefixed with its
  // root, so any difference shows where it happened.
  const std::vector<std::wstring> keys = {
      registration_testing::kClsidKey,
      registration_testing::kProgId,
      registration_testing::kIndependentProgId,
      registration_testing::kLinkSchemeKey,
      registration_testing::kTypeLibKey,
      std::wstring(L"Interface\\") + TESSAVO_IID_ITESSAVOCTRL_TEXT,
      std::wstring(L"Interface\\") + TESSAVO_DIID_ITESSAVOCTRLEVENTS_TEXT,
      std::wstring(L"AppID\\") + TESSAVO_APPID_TESSAVO1_TEXT,
  };
  std::wstring text;
  for (const std::wstring& key : keys) {
    text += L"HKCR\\" + key + L"\n" + registrar_testing::DumpTree(HKEY_CLASSES_ROOT, key);
    text += L"HKCU\\" + key + L"\n" + registrar_testing::DumpTree(HKEY_CURRENT_USER, L"Software\\Classes\\" + key);
  }
  return text;
}

std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

using RegistrationCall = HRESULT (*)(const sweep::Library&);

// `call` from the state `registered` says; afterwards the library is
// unregistered again with `undo`. A failed call leaves the registry as it
// was; a whole one as the run that refuses nothing left it.
void registration_road(SweepRun& run, Road& road, const char* name, bool registered, RegistrationCall prepare,
                       RegistrationCall call, RegistrationCall undo) {
  // prepare runs before Arm, so the registration an unregistration road starts from is made
  // outside the swept calls.
  if (registered && !run.Answer(prepare(run.library), S_OK, "registration before the call")) return;
  const std::wstring before = footprint();
  run.Arm();
  const HRESULT hr = call(run.library);
  run.Disarm();
  const std::wstring after = footprint();
  // A failed call goes to Answer to judge its code, and must leave the footprint exactly as it
  // was; LineDifference shows the lines that changed.
  if (FAILED(hr)) {
    run.Answer(hr, S_OK, name);
    if (after != before) {
      run.Problem("the failed call changed the registry: " +
                  narrow(registration_testing::LineDifference(before, after)));
    }
  } else if (registered) {
    // A whole unregistration must match the footprint taken before the sweep began.
    run.Check(after == road.unregistered, "the registry is not what a whole unregistration leaves");
  } else {
    // The full run's footprint becomes the model every later whole registration must match.
    if (run.refused_point() == 0) road.registered = after;
    run.Check(after == road.registered, "the registry is not what a whole registration leaves");
  }
  // undo's own result is not checked; only the footprint after it is compared with the start.
  undo(run.library);
  if (footprint() != road.unregistered) run.Problem("unregistration after the run left keys behind");
}

HRESULT register_machine(const sweep::Library& library) { return library.Register(); }
HRESULT unregister_machine(const sweep::Library& library) { return library.Unregister(); }
// DllInstall with "user" registers per user when the first argument is true and unregisters when
// it is false.
HRESULT register_user(const sweep::Library& library) { return library.Install(true, L"user"); }
HRESULT unregister_user(const sweep::Library& library) { return library.Install(false, L"user"); }

void MachineWideRegistration(SweepRun& run, Road& road) {
  registration_road(run, road, "DllRegisterServer", false, nullptr, &register_machine, &unregister_machine);
}
void MachineWideUnregistration(SweepRun& run, Road& road) {
  registration_road(run, road, "DllUnregisterServer", true, &register_machine, &unregister_machine,
                    &unregister_machine);
}
void PerUserRegistration(SweepRun& run, Road& road) {
  registration_road(run, road, "DllInstall(TRUE, \"user\")", false, nullptr, &register_user, &unregister_user);
}
void PerUserUnregistration(SweepRun& run, Road& road) {
  registration_road(run, road, "DllInstall(FALSE, \"user\")", true, &register_user, &unregister_user,
                    &unregister_user);
}

// ---- The roads, each swept in a process of its own --------------------------

struct RoadEntry {
  const char* test;
  const char* name;
  void (*run)(SweepRun&, Road&);
};

// test is the name passed to the child through the environment and matched there; name is what the
// report prints.
const RoadEntry kRoads[] = {
    {"ClassObject", "class object", &ClassObject},
    {"PlainCreation", "plain creation", &PlainCreation},
    {"AggregatedCreation", "aggregated creation", &AggregatedCreation},
    {"EveryInterface", "every interface", &EveryInterface},
    {"MembersByVtable", "members by vtable", &MembersByVtable},
    {"MembersByInvoke", "members by Invoke", &MembersByInvoke},
    {"InitUnderASiteWithAContainerMoniker", "Init, page address from the container moniker", &InitUnderASiteWithAContainerMoniker},
    {"InitUnderASiteWithAContainerUrl", "Init, page address from the container's URL", &InitUnderASiteWithAContainerUrl},
    {"InitUnderASiteWithADocumentService", "Init, page address from the document service", &InitUnderASiteWithADocumentService},
    {"ConnectionPointsAndEnumerators", "connection points and enumerators", &ConnectionPointsAndEnumerators},
    {"MachineWideRegistration", "DllRegisterServer", &MachineWideRegistration},
    {"MachineWideUnregistration", "DllUnregisterServer", &MachineWideUnregistration},
    {"PerUserRegistration", "DllInstall(TRUE, \"user\")", &PerUserRegistration},
    {"PerUserUnregistration", "DllInstall(FALSE, \"user\")", &PerUserUnregistration},
};

// Set by the parent for the child it starts and cleared again once the child ends.
constexpr char kRoadVariable[] = "TESSAVO_SWEEP_ROAD";
constexpr wchar_t kRecordVariable[] = L"TESSAVO_SWEEP_RECORD";
// A whole road takes seconds; its own watchdog ends a hung run sooner.
constexpr unsigned long kRoadLimitMs = 300000;

// The child's side: sweeps the road the parent named. Run only by the
// tests below, in a process of their own, so that a crash or a hang of the
// library ends that process and not the test program.
TEST(SweepChild, DISABLED_OneRoad) {
  const char* wanted = std::getenv(kRoadVariable);
  ASSERT_NE(wanted, nullptr);
  // The record name is read into 256 units; registration roads pass an empty one.
  wchar_t record[256] = {};
  GetEnvironmentVariableW(kRecordVariable, record, 256);
  for (const RoadEntry& entry : kRoads) {
    if (std::string(entry.test) != wanted) continue;
    // COM is initialized once for the whole sweep of one road in this process.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    {
      Road road;
      road.record = record;
      // Taken before any run, as the model whole unregistrations must match.
      road.unregistered = footprint();
      sweep_and_report(entry.name, [&](SweepRun& run) { entry.run(run, road); });
    }
    CoUninitialize();
    return;
  }
  // Reached only when the parent named a road that kRoads does not hold.
  FAIL() << "no road " << wanted;
}

// The parent's side: sweeps `road` in a child process and shows what it
// reported.
void sweep_in_child(const char* road, const std::wstring& record) {
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  // The child process inherits these variables from this one.
  SetEnvironmentVariableA(kRoadVariable, road);
  SetEnvironmentVariableW(kRecordVariable, record.c_str());
  // The child is this same test program, filtered to the disabled child test and told to run
  // disabled tests.
  const testing_support::ProgramRun child = testing_support::run_program(
      L"\"" + std::wstring(program) +
          L"\" --gtest_filter=SweepChild.DISABLED_OneRoad --gtest_also_run_disabled_tests --gtest_color=no",
      kRoadLimitMs);
  SetEnvironmentVariableA(kRoadVariable, nullptr);
  SetEnvironmentVariableW(kRecordVariable, nullptr);
  ASSERT_TRUE(child.started);
  EXPECT_TRUE(child.finished) << "the sweep did not end within " << kRoadLimitMs << " ms:\n" << child.output;
  // A process the runtime ended may still report 0 under Wine: only the
  // summary line counts.
  const bool passed = child.output.find("[  PASSED  ] 1 test.") != std::string::npos &&
                      child.output.find("FAILED") == std::string::npos && child.exit_code == 0;
  EXPECT_TRUE(passed) << child.output;
  // Copies each [sweep] line from the child's output into the parent's.
  for (std::size_t at = child.output.find("[sweep]"); at != std::string::npos;
       at = child.output.find("[sweep]", at + 1)) {
    std::printf("%s\n", child.output.substr(at, child.output.find('\n', at) - at).c_str());
  }
}

class ObjectSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leftovers of earlier runs are removed; the type library must not already be registered,
    // since the fixture registers it for the object roads.
    testing_support::remove_registration_leftovers();
    ASSERT_FALSE(dispatch_test::type_library_keys_present()) << "type library registered before the test";
    ASSERT_EQ(type_library_.Register(), S_OK);
    // The record names a client below a folder the test does not create.
    record_.set_string(L"start", L"C:\\tessavo-sweep-absent\\client.exe");
    record_.set_string(L"work_path", L"C:\\tessavo-sweep-absent");
    record_.set_string(L"version", L"2.5");
    testing_support::write_site_list(record_, true);
  }
  void Sweep(const char* road) { sweep_in_child(road, record_.name()); }

  dispatch_test::TypeLibraryRegistration type_library_;
  InstallRecord record_;
};

TEST_F(ObjectSweep, ClassObject) { Sweep("ClassObject"); }
TEST_F(ObjectSweep, PlainCreation) { Sweep("PlainCreation"); }
TEST_F(ObjectSweep, AggregatedCreation) { Sweep("AggregatedCreation"); }
TEST_F(ObjectSweep, EveryInterface) { Sweep("EveryInterface"); }
TEST_F(ObjectSweep, MembersByVtable) { Sweep("MembersByVtable"); }
TEST_F(ObjectSweep, MembersByInvoke) { Sweep("MembersByInvoke"); }
TEST_F(ObjectSweep, InitUnderASiteWithAContainerMoniker) { Sweep("InitUnderASiteWithAContainerMoniker"); }
TEST_F(ObjectSweep, InitUnderASiteWithAContainerUrl) { Sweep("InitUnderASiteWithAContainerUrl"); }
TEST_F(ObjectSweep, InitUnderASiteWithADocumentService) { Sweep("InitUnderASiteWithADocumentService"); }
TEST_F(ObjectSweep, ConnectionPointsAndEnumerators) { Sweep("ConnectionPointsAndEnumerators"); }

class RegistrationSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::remove_registration_leftovers();
    // A class key already present would leave the footprint comparisons without an unregistered
    // starting point.
    ASSERT_FALSE(registrar_testing::KeyExists(HKEY_CLASSES_ROOT, registration_testing::kClsidKey))
        << "registered before the test";
    // The footprint before the child runs is what TearDown compares with.
    unregistered_ = footprint();
  }
  // A child that died mid-call may have left keys: they are removed as an
  // uninstaller would, after the failure is noted.
  void TearDown() override {
    if (footprint() == unregistered_) return;
    ADD_FAILURE() << "the registry was left changed";
    testing_support::remove_registration_leftovers();
    EXPECT_EQ(footprint(), unregistered_) << "the registry could not be put back";
  }
  // Registration roads need no install record, so an empty name is passed.
  void Sweep(const char* road) { sweep_in_child(road, L""); }

  registration_testing::UserClsidKey user_clsid_;
  std::wstring unregistered_;
};

TEST_F(RegistrationSweep, MachineWideRegistration) { Sweep("MachineWideRegistration"); }
TEST_F(RegistrationSweep, MachineWideUnregistration) { Sweep("MachineWideUnregistration"); }
TEST_F(RegistrationSweep, PerUserRegistration) { Sweep("PerUserRegistration"); }
TEST_F(RegistrationSweep, PerUserUnregistration) { Sweep("PerUserUnregistration"); }

}  // namespace
