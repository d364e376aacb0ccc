// The control's Invoke against the platform's ITypeInfo::Invoke on the same
// object: one table of calls (every member, every combination of dispatch
// flags, arguments of the right and wrong count and type, by value and by
// reference, positional and named, with and without the optional out
// pointers), each made both ways, must give the same result code, the same
// result, the same exception record and argument-error index, and leave
// the arguments as they were given.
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

class InvokeDifferential : public dispatch_test::ScriptHost {
 protected:
  void TearDown() override {
    control_.reset();
    dispatch_.reset();
    info_.reset();
    ScriptHost::TearDown();
  }

  Ref<IDispatch> dispatch_;
  Ref<ITessavoCtrl> control_;
  Ref<ITypeInfo> info_;
};

TEST_F(InvokeDifferential, TheControlAnswersEveryCallAsThePlatformDoes) {
  TempDir dir;
  // Launch finds no program to start.
  const std::wstring work = (dir.path() / L"work").wstring();
  InstallRecord rec{{{L"start", work + L"\\absent.exe"}, {L"work_path", work}, {L"version", L"7.1"}}};
  // The record's name is also the name of a file below its work path, so
  // that the one text every call passes finds something everywhere.
  dir.add_text(L"work\\" + rec.name(), "text");

  ASSERT_NO_FATAL_FAILURE(NewControl(dispatch_));
  ASSERT_EQ(dispatch_->QueryInterface(IID_ITessavoCtrl, control_.put_void()), S_OK);
  ASSERT_EQ(dispatch_->GetTypeInfo(0, LOCALE_USER_DEFAULT, info_.put()), S_OK);
  host::Text record(rec.name().c_str());
  LONG initialised = 0;
  ASSERT_EQ(control_->Init(record.get(), &initialised), S_OK);
  ASSERT_EQ(initialised, 1);

  int calls = 0;
  ForEachCall([&](const CallShape& call) {
    const std::wstring control =
        Record(call.params, call.pointers, rec.name(), [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
          return dispatch_->Invoke(call.member, IID_NULL, LOCALE_USER_DEFAULT, call.flags, d, r, e, a);
        });
    const std::wstring platform =
        Record(call.params, call.pointers, rec.name(), [&](DISPPARAMS* d, VARIANT* r, EXCEPINFO* e, UINT* a) {
          return info_->Invoke(control_.get(), call.member, call.flags, d, r, e, a);
        });
    EXPECT_EQ(control, platform) << "member " << call.member << ", flags " << call.flags << ", " << call.params.what
                                 << ", " << call.pointers.what;
    ++calls;
  });
  EXPECT_GT(calls, 1000);
}

}  // namespace
