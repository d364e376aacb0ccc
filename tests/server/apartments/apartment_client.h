#pragma once
// What the apartment tests share: a prepared install record beside the
// sample client with the library registered machine-wide, a free-threaded
// event sink, and one pass over every member of the control whose
// outcomes, written as text, can be compared between apartments.
#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <string>
#include <vector>

#include "Tessavo1.h"
#include "install_record.h"
#include "machine_registration.h"
#include "test_files.h"

namespace apartments {

// The parameters the pass hands to Launch.
extern const wchar_t kArgument[];

// A record "start" = QuendalorClient.exe in a scratch folder that is its
// "work_path", and the library registered for the machine.
struct PreparedRecord {
  PreparedRecord();
  testing_support::TempDir dir;
  testing_support::InstallRecord record;
  testing_support::MachineRegistration registration;
};

// An event sink that may be called from any thread; counts its references.
class Sink : public IDispatch {
 public:
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
  STDMETHOD_(ULONG, AddRef)() override { return static_cast<ULONG>(++refs); }
  STDMETHOD_(ULONG, Release)() override { return static_cast<ULONG>(--refs); }
  STDMETHOD(GetTypeInfoCount)(UINT*) override { return E_NOTIMPL; }
  STDMETHOD(GetTypeInfo)(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return S_OK; }
  std::atomic<LONG> refs{0};  // the sink lives on the test's stack
};

// Calls every property and method of `control` (through its vtable, its
// IDispatch and its connection point, advising and unadvising `sink`) and
// returns one line per call: what was called, the result code, the value.
std::vector<std::wstring> exercise(ITessavoCtrl* control, const std::wstring& record, Sink& sink);

// What exercise() gives on the prepared record.
std::vector<std::wstring> expected_results();

// Connects `sink` and leaves it connected: the control lets go of it only
// when it is destroyed. False when the connection failed.
bool advise_witness(ITessavoCtrl* control, Sink& sink);

}  // namespace apartments
