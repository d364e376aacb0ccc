// The control's Invoke against the platform's ITypeInfo::Invoke: one table
// of calls (every member, every combination of dispatch flags, arguments of
// the right and wrong count and type, by value and by reference, positional
// and named, with and without the optional out pointers), each made on two
// controls, one through its own Invoke and one through the platform's. Each
// call must give the same result code, the same result, the same exception
// record and argument-error index, leave the arguments as they were given,
// and leave each control in the same state as its twin: a write that one
// road stores differently shows in that control alone.
#include <string>

#include "call_record.h"
#include "install_record.h"
#include "script_host.h"
#include "test_files.h"

namespace {

using dispatch_test::CallShape;
using dispatch_test::ForEachCall;
using dispatch_test::Record;
using dispatch_test::Ref;
using testing_support::InstallRecord;
using testing_support::TempDir;

// A control with the interfaces the two roads use.
struct Twin {
  void reset() {
    control.reset();
    dispatch.reset();
  }
  Ref<IDispatch> dispatch;
  Ref<ITessavoCtrl> control;
};

// What a control holds, read through its vtable: the three properties, and
// what the selected record answers for a version and for the one name.
std::wstring State(ITessavoCtrl* control, const std::wstring& name) {
  auto text = [](HRESULT hr, BSTR value) {
    std::wstring shown = FAILED(hr) ? L"<failed>" : value == nullptr ? L"<null>" : std::wstring(value, SysStringLen(value));
    SysFreeString(value);
    return shown;
  };
  std::wstring state;
  BSTR value = nullptr;
  HRESULT hr = control->get_argMode(&value);
  state += L"argMode " + text(hr, value);
  value = nullptr;
  hr = control->get_argName(&value);
  state += L", argName " + text(hr, value);
  value = nullptr;
  hr = control->get_argument(&value);
  state += L", argument " + text(hr, value);
  host::Text empty(L"");
  value = nullptr;
  hr = control->GetVersion(empty.get(), &value);
  state += L", record version " + text(hr, value);
  host::Text file(name.c_str());
  LONG exists = -1;
  hr = control->FileExist(file.get(), &exists);
  state += L", name exists " + std::to_wstring(SUCCEEDED(hr) ? exists : -1);
  return state;
}

class InvokeDifferential : public dispatch_test::ScriptHost {
 protected:
  void TearDown() override {
    ours_.reset();
    platforms_.reset();
    info_.reset();
    ScriptHost::TearDown();
  }

  // A new control with the record selected.
  void Selected(Twin& twin, const std::wstring& record) {
    ASSERT_NO_FATAL_FAILURE(NewControl(twin.dispatch));
    ASSERT_EQ(twin.dispatch->QueryInterface(IID_ITessavoCtrl, twin.control.put_void()), S_OK);
    host::Text name(record.c_str());
    LONG initialised = 0;
    ASSERT_EQ(twin.control->Init(name.get(), &initialised), S_OK);
    ASSERT_EQ(initialised, 1);
  }

  Twin ours_;        // driven through its own Invoke only
  Twin platforms_;   // driven through the platform's ITypeInfo::Invoke only
  Ref<ITypeInfo> info_;
};

TEST_F(InvokeDifferential, TheControlAnswersAndKeepsEveryCallAsThePlatformDoes) {
  TempDir dir;
  // Launch finds no program to start.
  const std::wstring work = (dir.path() / L"work").wstring();
  InstallRecord rec{{{L"start", work + L"\\absent.exe"}, {L"work_path", work}, {L"version", L"7.1"}}};
  // The record's name is also the name of a file below its work path, so
  // that the one text every call passes finds something everywhere.
  dir.add_text(L"work\\" + rec.name(), "text");

  ASSERT_NO_FATAL_FAILURE(Selected(ours_, rec.name()));
  ASSERT_NO_FATAL_FAILURE(Selected(platforms_, rec.name()));
  ASSERT_EQ(platforms_.dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info_.put()), S_OK);
  ASSERT_EQ(State(ours_.control.get(), rec.name()), State(platforms_.control.get(), rec.name()));

  int calls = 0;
  int changes = 0;
  std::wstring last_state = State(ours_.control.get(), rec.name());
  ForEachCall([&](const CallShape& call) {
    const std::wstring control =
        Record(call.params, call.pointers, rec.name(), [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
          return ours_.dispatch->Invoke(call.member, IID_NULL, LOCALE_USER_DEFAULT, call.flags, d, r, e, a);
        });
    const std::wstring platform =
        Record(call.params, call.pointers, rec.name(), [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
          return info_->Invoke(platforms_.control.get(), call.member, call.flags, d, r, e, a);
        });
    EXPECT_EQ(control, platform) << "member " << call.member << ", flags " << call.flags << ", " << call.params.what
                                 << ", " << call.pointers.what;
    const std::wstring state = State(ours_.control.get(), rec.name());
    EXPECT_EQ(state, State(platforms_.control.get(), rec.name()))
        << "state after member " << call.member << ", flags " << call.flags << ", " << call.params.what << ", "
        << call.pointers.what;
    if (state != last_state) ++changes;
    last_state = state;
    ++calls;
  });
  EXPECT_GT(calls, 1000);
  // The table writes every property and selects records: states do change.
  EXPECT_GT(changes, 10);
}

}  // namespace
