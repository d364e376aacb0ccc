// The members of ITessavoCtrl called through the vtable, as a host bound
// to the dual interface calls them, reaching the launcher core.
#include "server_host.h"

#include <filesystem>

#include "install_record.h"
#include "launch_record.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using host::Ref;
using host::ControlTest;
using host::Text;
using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::TempDir;

// Wraps each member that has an out parameter. Each result starts at -7, so a member that returns
// S_OK without writing its output shows up as a wrong value.
class Automation : public ControlTest {
 protected:
  std::wstring Version(const wchar_t* name) {
    Text file(name);
    Text version;
    EXPECT_EQ(control_->GetVersion(file.get(), version.put()), S_OK);
    return version.str();
  }
  LONG Exists(const wchar_t* name) {
    Text file(name);
    LONG result = -7;
    EXPECT_EQ(control_->FileExist(file.get(), &result), S_OK);
    return result;
  }
  LONG Init(const std::wstring& name) {
    Text path(name.c_str());
    LONG result = -7;
    EXPECT_EQ(control_->Init(path.get(), &result), S_OK);
    return result;
  }
};

using Getter = HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*)(BSTR*);
using Putter = HRESULT (STDMETHODCALLTYPE ITessavoCtrl::*)(BSTR);
// Pairs each string property's getter and putter as member pointers, so one loop can drive all
// three properties the same way through the vtable.
struct Property {
  const char* name;
  Getter get;
  Putter put;
};
const Property kProperties[] = {
    {"argMode", &ITessavoCtrl::get_argMode, &ITessavoCtrl::put_argMode},
    {"argName", &ITessavoCtrl::get_argName, &ITessavoCtrl::put_argName},
    {"argument", &ITessavoCtrl::get_argument, &ITessavoCtrl::put_argument},
};

TEST_F(Automation, FreshObjectHasEmptyPropertiesAndNoVersion) {
  for (const Property& p : kProperties) {
    Text value;
    EXPECT_EQ((control_.get()->*p.get)(value.put()), S_OK) << p.name;
    ASSERT_NE(value.get(), nullptr) << p.name << " must be an empty string, not null";
    EXPECT_EQ(value.str(), L"") << p.name;
  }
  // With no record selected, an empty name and a null name both give the placeholder text instead
  // of a version.
  EXPECT_EQ(Version(L""), L"No Version");
  EXPECT_EQ(Version(nullptr), L"No Version");
}

TEST_F(Automation, PropertiesStoreTextUpToTheFirstNul) {
  struct Case {
    Text in;
    std::wstring stored;
  };
  const wchar_t embedded[] = L"-a\0-b";
  // The five-unit text has a NUL after "-a", so only "-a" is stored. Non-ASCII units are kept as
  // they are, and a Text made with nothing reads back as empty.
  Case cases[] = {
      {Text(L"x"), L"x"},
      {Text(embedded, 5), L"-a"},
      {Text(L"\x00e9t\x00e9 \x4e2d"), L"\x00e9t\x00e9 \x4e2d"},
      {Text(), L""},
  };
  for (const Property& p : kProperties) {
    for (Case& c : cases) {
      EXPECT_EQ((control_.get()->*p.put)(c.in.get()), S_OK) << p.name;
      Text out;
      EXPECT_EQ((control_.get()->*p.get)(out.put()), S_OK) << p.name;
      EXPECT_EQ(out.str(), c.stored) << p.name;
    }
  }
}

TEST_F(Automation, PropertiesAreIndependentFields) {
  Text mode(L"mode"), name(L"name"), argument(L"arg");
  ASSERT_EQ(control_->put_argMode(mode.get()), S_OK);
  ASSERT_EQ(control_->put_argName(name.get()), S_OK);
  ASSERT_EQ(control_->put_argument(argument.get()), S_OK);
  Text a, b, c;
  control_->get_argMode(a.put());
  control_->get_argName(b.put());
  control_->get_argument(c.put());
  EXPECT_EQ(a.str() + L"|" + b.str() + L"|" + c.str(), L"mode|name|arg");
}

TEST_F(Automation, NullOutPointersAreRefused) {
  Text name(L"x");
  for (const Property& p : kProperties) EXPECT_EQ((control_.get()->*p.get)(nullptr), E_POINTER) << p.name;
  EXPECT_EQ(control_->FileExist(name.get(), nullptr), E_POINTER);
  EXPECT_EQ(control_->GetVersion(name.get(), nullptr), E_POINTER);
  EXPECT_EQ(control_->Init(name.get(), nullptr), E_POINTER);
  EXPECT_EQ(control_->Launch(nullptr), E_POINTER);
}

// The record's working folder is work. Names are resolved below it with either slash. A name that
// climbs out with .. is answered 0 even though the file exists. An empty name asks for the
// record's own version rather than a file's.
TEST_F(Automation, MethodsReachTheSelectedRecord) {
  TempDir dir;
  dir.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"work\\bin\\game.dll");
  dir.add_text(L"work\\readme.txt", "text");
  const std::wstring work = (dir.path() / L"work").wstring();
  InstallRecord rec{{{L"start", work + L"\\game.exe"}, {L"work_path", work}, {L"version", L"7.1"}}};

  EXPECT_EQ(Init(rec.name()), 1);
  EXPECT_EQ(Version(L""), L"7.1");
  EXPECT_EQ(Version(L"bin\\game.dll"), L"2.5.0.13");
  // A file that has no version data answers an empty text, not the placeholder.
  EXPECT_EQ(Version(L"readme.txt"), L"");
  EXPECT_EQ(Exists(L"readme.txt"), 1);
  EXPECT_EQ(Exists(L"bin/game.dll"), 1);
  EXPECT_EQ(Exists(L"absent.txt"), 0);
  EXPECT_EQ(Exists(L"..\\work\\readme.txt"), 0);
  // A name with two dots and an unknown record name both make Init answer 0.
  EXPECT_EQ(Init(L"a..b"), 0);
  EXPECT_EQ(Init(InstallRecord::unique_name()), 0);
}

TEST_F(Automation, RefusedPathPiecesAnswerZeroAndChangeNothing) {
  TempDir dir;
  dir.add_text(L"work\\readme.txt", "text");
  const std::wstring work = dir.path().wstring() + L"\\work";
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", work}, {L"version", L"7.1"}}};
  ASSERT_EQ(Init(rec.name()), 1);

  // A lone slash or backslash is refused by every member: Init answers 0, FileExist answers 0, and
  // GetVersion gives a non-null empty text.
  for (const wchar_t* piece : {L"/", L"\\"}) {
    EXPECT_EQ(Init(piece), 0);
    EXPECT_EQ(Exists(piece), 0);
    Text file(piece);
    Text version;
    EXPECT_EQ(control_->GetVersion(file.get(), version.put()), S_OK);
    ASSERT_NE(version.get(), nullptr);
    EXPECT_EQ(version.str(), L"");
  }
  // The record selected before is still the one in use.
  EXPECT_EQ(Version(L""), L"7.1");
  EXPECT_EQ(Exists(L"readme.txt"), 1);
}

// A working path made only of a separator makes every file question answer no. The record's own
// version is still given for an empty name.
TEST_F(Automation, RecordWithALoneSeparatorAsWorkPathRefusesFileQueries) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"\\"}, {L"version", L"3"}}};
  ASSERT_EQ(Init(rec.name()), 1);
  EXPECT_EQ(Exists(L"file.txt"), 0);
  EXPECT_EQ(Version(L"file.txt"), L"");
  EXPECT_EQ(Version(L""), L"3");
}

TEST_F(Automation, LaunchStartsTheClientWithTheStoredArgument) {
  TempDir dir;
  const fs::path client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe");
  dir.add_text(L"work\\marker.txt", "");
  const fs::path work = dir.path() / L"work";
  InstallRecord rec{{{L"start", client.wstring()}, {L"work_path", work.wstring()}, {L"version", L"1"}}};
  ASSERT_EQ(Init(rec.name()), 1);
  const wchar_t argument[] = L"-server eu1\0-hidden";
  // The array holds 20 units: 11 for "-server eu1", the NUL, 7 for "-hidden" and the terminator.
  // Subtracting one gives a 19-unit BSTR with the NUL inside. The client must still receive only
  // the part before that NUL and start in the working folder.
  Text text(argument, sizeof(argument) / sizeof(wchar_t) - 1);
  ASSERT_EQ(control_->put_argument(text.get()), S_OK);

  LONG started = -7;
  EXPECT_EQ(control_->Launch(&started), S_OK);
  EXPECT_EQ(started, 1);
  testing_support::Started client_start;
  ASSERT_TRUE(testing_support::wait_for_client(work, client_start)) << "the client never reported its start";
  EXPECT_EQ(client_start.parameters, L"-server eu1");
  EXPECT_TRUE(fs::equivalent(client_start.directory, work));
}

// Without Init, the control's placeholder start program cannot be run, so Launch returns S_OK as a
// call but answers 0.
TEST_F(Automation, FreshObjectCannotStartItsPlaceholderProgram) {
  LONG started = -7;
  EXPECT_EQ(control_->Launch(&started), S_OK);
  EXPECT_EQ(started, 0);
}

}  // namespace
