// A script's road to the control: every member of ITessavoCtrl reached by
// name through IDispatch, served from the registered type library.
#include <filesystem>

#include "install_record.h"
#include "launch_record.h"
#include "script_host.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using dispatch_test::Call;
using dispatch_test::CallId;
using dispatch_test::IdOf;
using dispatch_test::number;
using dispatch_test::Outcome;
using dispatch_test::Ref;
using dispatch_test::text;
using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::TempDir;

constexpr WORD kGet = DISPATCH_PROPERTYGET;
constexpr WORD kPut = DISPATCH_PROPERTYPUT;
constexpr WORD kMethod = DISPATCH_METHOD;

// Each test gets a fresh control through the script host's IDispatch.
class Dispatch : public dispatch_test::ScriptHost {
 protected:
  void SetUp() override {
    ScriptHost::SetUp();
    ASSERT_NO_FATAL_FAILURE(NewControl(control_));
  }
  void TearDown() override {
    control_.reset();
    ScriptHost::TearDown();
  }
  Ref<IDispatch> control_;
};

TEST_F(Dispatch, OneTypeInfoIsOffered) {
  // Preset to 7 so the check below shows the count was written.
  UINT count = 7;
  EXPECT_EQ(control_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(control_->GetTypeInfoCount(nullptr), E_POINTER);
}

TEST_F(Dispatch, GetTypeInfoChecksTheIndexFirst) {
  struct Case {
    UINT index;
    bool out;
    HRESULT expected;
  };
  // Index 1 with a null out pointer gives DISP_E_BADINDEX, not E_POINTER, because the index is
  // checked before the pointer.
  const Case cases[] = {
      {1, false, DISP_E_BADINDEX},
      {1, true, DISP_E_BADINDEX},
      {0xFFFFFFFF, true, DISP_E_BADINDEX},
      {0, false, E_POINTER},
      {0, true, S_OK},
  };
  for (const Case& c : cases) {
    Ref<ITypeInfo> info;
    EXPECT_EQ(control_->GetTypeInfo(c.index, LOCALE_USER_DEFAULT, c.out ? info.put() : nullptr), c.expected)
        << "index " << c.index;
    // On any failure the out pointer stays null.
    EXPECT_EQ(static_cast<bool>(info), c.expected == S_OK) << "index " << c.index;
  }
}

TEST_F(Dispatch, TypeInfoDescribesTheAutomationInterfaceAndIsTheCallersToRelease) {
  Ref<ITypeInfo> first, second;
  ASSERT_EQ(control_->GetTypeInfo(0, LOCALE_USER_DEFAULT, first.put()), S_OK);
  // A second locale, 0, still gets the same object.
  ASSERT_EQ(control_->GetTypeInfo(0, 0, second.put()), S_OK);
  EXPECT_EQ(first.get(), second.get()) << "one type information shared by the calls";
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(first->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(IsEqualGUID(attributes->guid, IID_ITessavoCtrl));
  first->ReleaseTypeAttr(attributes);
  first.reset();
  second.reset();
  // A call still works after the test has released both of its references, so the holder's own
  // reference was not among them.
  EXPECT_EQ(Call(control_.get(), L"argMode", kGet).hr, S_OK) << "the holder kept its own reference";
}

TEST_F(Dispatch, EveryMemberIsReachedByName) {
  TempDir dir;
  // The work directory holds a versioned DLL and a plain text file, and the client sits outside
  // it. The install record names the client as start, plus the work directory and a version.
  dir.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"work\\bin\\game.dll");
  dir.add_text(L"work\\readme.txt", "text");
  const fs::path client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe");
  const fs::path work = dir.path() / L"work";
  InstallRecord rec{{{L"start", client.wstring()}, {L"work_path", work.wstring()}, {L"version", L"7.1"}}};

  struct Step {
    const wchar_t* name;
    WORD flags;
    std::vector<dispatch_test::Arg> args;
    const wchar_t* result;
  };
  // Steps run in order and build on each other. Before Init, GetVersion of "" answers "No
  // Version". Init rejects "a..b" with 0 and accepts the record's name with 1. After that, file
  // names resolve under the work directory, and GetVersion of "" gives the record's version, 7.1.
  const Step steps[] = {
      {L"argMode", kGet, {}, L"BSTR ''"},
      {L"argMode", kPut, {text(L"x")}, L"EMPTY"},
      {L"argMode", kGet, {}, L"BSTR 'x'"},
      {L"argName", kPut, {text(L"name")}, L"EMPTY"},
      {L"argName", kGet, {}, L"BSTR 'name'"},
      {L"argument", kPut, {text(L"-server eu1")}, L"EMPTY"},
      {L"argument", kGet, {}, L"BSTR '-server eu1'"},
      {L"GetVersion", kMethod, {text(L"")}, L"BSTR 'No Version'"},
      {L"Init", kMethod, {text(L"a..b")}, L"I4 0"},
      {L"Init", kMethod, {text(rec.name())}, L"I4 1"},
      {L"FileExist", kMethod, {text(L"readme.txt")}, L"I4 1"},
      {L"FileExist", kMethod, {text(L"absent.txt")}, L"I4 0"},
      {L"GetVersion", kMethod, {text(L"bin\\game.dll")}, L"BSTR '2.5.0.13'"},
      {L"GetVersion", kMethod, {text(L"")}, L"BSTR '7.1'"},
      // Script may call a method as a property get too.
      {L"GetVersion", kMethod | kGet, {text(L"readme.txt")}, L"BSTR ''"},
      {L"Launch", kMethod, {}, L"I4 1"},
  };
  for (const Step& s : steps) {
    const Outcome outcome = Call(control_.get(), s.name, s.flags, s.args);
    EXPECT_EQ(outcome.hr, S_OK) << s.name;
    EXPECT_EQ(outcome.result, s.result) << s.name;
  }
  // Launch must have started the client with the text put into argument, -server eu1.
  testing_support::Started started;
  ASSERT_TRUE(testing_support::wait_for_client(work, started)) << "the client never reported its start";
  EXPECT_EQ(started.parameters, L"-server eu1");
}

TEST_F(Dispatch, MembersHaveTheIdsOfTheTypeLibrary) {
  // Lookup ignores case: launch and ARGMODE find the same ids as Launch and argMode.
  const std::pair<const wchar_t*, DISPID> members[] = {
      {L"argMode", 1}, {L"argName", 2}, {L"argument", 3}, {L"FileExist", 4},
      {L"GetVersion", 5}, {L"Init", 6}, {L"Launch", 7}, {L"launch", 7}, {L"ARGMODE", 1},
  };
  for (const auto& [name, expected] : members) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(IdOf(control_.get(), name, &id), S_OK) << name;
    EXPECT_EQ(id, expected) << name;
  }
  std::wstring method = L"FileExist", argument = L"fileName";
  LPOLESTR both[] = {method.data(), argument.data()};
  DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
  // With two names, the second is looked up as an argument of the first, and its id is its
  // position in the parameter list.
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, both, 2, LOCALE_USER_DEFAULT, ids), S_OK);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 0) << "the argument's position";
}

TEST_F(Dispatch, ThePlatformConvertsArgumentsAndReportsBadCalls) {
  struct Case {
    const char* what;
    const wchar_t* name;
    DISPID id;  // used when name is null
    WORD flags;
    std::vector<dispatch_test::Arg> args;
    HRESULT hr;
    const wchar_t* result;
  };
  // The put of 42 and the get after it share the control, so the get shows the number stored as
  // text. "no id" marks a name the lookup refused, so Invoke never ran.
  const Case cases[] = {
      {"a number for a text", L"argument", 0, kPut, {number(42)}, S_OK, L"EMPTY"},
      {"...stored as its text", L"argument", 0, kGet, {}, S_OK, L"BSTR '42'"},
      {"a number as file name", L"FileExist", 0, kMethod, {number(1)}, S_OK, L"I4 0"},
      {"an unknown name", L"Start", 0, kMethod, {}, DISP_E_UNKNOWNNAME, L"no id"},
      {"a name's prefix", L"Lau", 0, kMethod, {}, DISP_E_UNKNOWNNAME, L"no id"},
      {"an empty name", L"", 0, kMethod, {}, DISP_E_UNKNOWNNAME, L"no id"},
      {"an unknown id", nullptr, 99, kMethod, {}, DISP_E_MEMBERNOTFOUND, L"EMPTY"},
      {"a missing argument", L"Init", 0, kMethod, {}, DISP_E_BADPARAMCOUNT, L"EMPTY"},
      {"an argument too many", L"Launch", 0, kMethod, {number(1)}, DISP_E_BADPARAMCOUNT, L"EMPTY"},
  };
  for (const Case& c : cases) {
    // Cases without a name call by id, to reach an id that no name gives.
    const Outcome outcome =
        c.name != nullptr ? Call(control_.get(), c.name, c.flags, c.args) : CallId(control_.get(), c.id, c.flags, c.args);
    EXPECT_EQ(outcome.hr, c.hr) << c.what;
    EXPECT_EQ(outcome.result, c.result) << c.what;
  }
}

TEST_F(Dispatch, NullArraysAreRefusedBeforeThePlatformReadsThem) {
  std::wstring name = L"Launch";
  LPOLESTR names[] = {name.data()};
  LPOLESTR no_name[] = {nullptr};
  // Preset to 5 to show that a refused lookup leaves the id unwritten.
  DISPID id = 5;
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, nullptr, 1, 0, &id), E_POINTER);
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, 0, nullptr), E_POINTER);
  // Null arrays are refused even with a count of 0.
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr), E_POINTER);
  EXPECT_EQ(id, 5);
  // A null name inside a valid array is not refused but reported as unknown.
  EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, no_name, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_TRUE(FAILED(control_->Invoke(7, IID_NULL, 0, kMethod, nullptr, nullptr, nullptr, nullptr)))
      << "the platform's answer to missing parameters";
}

TEST_F(Dispatch, ControlsShareOneTypeInfo) {
  Ref<IDispatch> other;
  ASSERT_NO_FATAL_FAILURE(NewControl(other));
  Ref<ITypeInfo> mine, theirs;
  ASSERT_EQ(control_->GetTypeInfo(0, 0, mine.put()), S_OK);
  ASSERT_EQ(other->GetTypeInfo(0, 0, theirs.put()), S_OK);
  EXPECT_EQ(mine.get(), theirs.get());
  // Each object keeps its own values though the dispatch is shared.
  ASSERT_EQ(Call(control_.get(), L"argName", kPut, {text(L"mine")}).hr, S_OK);
  // The other control, never written, still answers with the empty default.
  EXPECT_EQ(Call(other.get(), L"argName", kGet).result, L"BSTR ''");
}

TEST_F(Dispatch, UnregisteredTypeLibraryFailsEveryCallUntilRegisteredAgain) {
  ASSERT_EQ(registration_.Unregister(), S_OK);
  ASSERT_FALSE(dispatch_test::type_library_keys_present());
  // Every call tries to load again and fails again.
  for (int attempt = 0; attempt < 2; ++attempt) {
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(IdOf(control_.get(), L"Launch", &id), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(CallId(control_.get(), 7, kMethod).hr, TYPE_E_LIBNOTREGISTERED);
    Ref<ITypeInfo> info;
    EXPECT_EQ(control_->GetTypeInfo(0, 0, info.put()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(info);
  }
  UINT count = 0;
  EXPECT_EQ(control_->GetTypeInfoCount(&count), S_OK) << "needs no type information";

  ASSERT_EQ(registration_.Register(), S_OK);
  // The same host and the same object: no restart.
  EXPECT_EQ(Call(control_.get(), L"argMode", kPut, {text(L"back")}).hr, S_OK);
  EXPECT_EQ(Call(control_.get(), L"argMode", kGet).result, L"BSTR 'back'");
}

TEST_F(Dispatch, LoadedTypeInfoOutlivesItsRegistration) {
  // The first call loads the type information while the library is still registered.
  ASSERT_EQ(Call(control_.get(), L"argMode", kGet).hr, S_OK);
  ASSERT_EQ(registration_.Unregister(), S_OK);
  EXPECT_EQ(Call(control_.get(), L"argMode", kGet).result, L"BSTR ''") << "kept until the module unloads";
  ASSERT_EQ(registration_.Register(), S_OK);
}

TEST_F(Dispatch, UnloadingTheLibraryDropsTheTypeInfoAndTheNextCallLoadsAgain) {
  // Without Init, Launch answers 0.
  ASSERT_EQ(Call(control_.get(), L"Launch", kMethod).result, L"I4 0");
  control_.reset();
  ASSERT_NO_FATAL_FAILURE(Unload());

  // Loaded afresh, the library reads the registration as it is now.
  ASSERT_EQ(registration_.Unregister(), S_OK);
  ASSERT_NO_FATAL_FAILURE(Load());
  ASSERT_NO_FATAL_FAILURE(NewControl(control_));
  // A module loaded while the library is unregistered fails by id too; registering again is enough
  // for the same object to answer.
  EXPECT_EQ(CallId(control_.get(), 7, kMethod).hr, TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(registration_.Register(), S_OK);
  EXPECT_EQ(Call(control_.get(), L"Launch", kMethod).result, L"I4 0");
}

TEST_F(Dispatch, AnyLocaleFindsTheLibrary) {
  // Each locale is tried on a freshly loaded module, so the first load of the type library is made
  // with that locale.
  for (LCID locale : {LCID{0}, LCID{LOCALE_USER_DEFAULT}, LCID{LOCALE_SYSTEM_DEFAULT}, LCID{0x409}, LCID{0x407}}) {
    control_.reset();
    ASSERT_NO_FATAL_FAILURE(Unload());
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(NewControl(control_));
    std::wstring name = L"Init";
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(control_->GetIDsOfNames(IID_NULL, names, 1, locale, &id), S_OK) << "locale " << locale;
    EXPECT_EQ(id, 6);
  }
}

}  // namespace
