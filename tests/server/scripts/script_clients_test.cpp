// The registered control driven by real script clients: Wine's regsvr32
// registers the built library, Wine's cscript (same architecture) runs the
// JScript and VBScript clients against an install record and files made
// here, and regsvr32 /u removes the registration again.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "install_record.h"
#include "launch_record.h"
#include "machine_registration.h"
#include "run_program.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::MachineRegistration;
using testing_support::run_program;
using testing_support::Started;
using testing_support::system_program;
using testing_support::TempDir;

const wchar_t kRecordVersion[] = L"7.1 build 5";
const wchar_t kClientVersion[] = L"2.5.0.13";
const wchar_t kArgument[] = L"-server eu1 -mode fast";

std::wstring quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

struct ScriptCase {
  const wchar_t* script;
  const char* summary;  // the script's closing line when nothing failed
};

// A class of its own below the version-independent ProgID, while it lives:
// a class no one registered, so creation by that ProgID fails everywhere.
class ForeignClassOfIndependentProgId {
 public:
  ForeignClassOfIndependentProgId() {
    created_ = RegSetKeyValueW(HKEY_CLASSES_ROOT, kKey, nullptr, REG_SZ, kForeignClass, sizeof(kForeignClass)) ==
               ERROR_SUCCESS;
  }
  ~ForeignClassOfIndependentProgId() { RegDeleteKeyW(HKEY_CLASSES_ROOT, kKey); }
  ForeignClassOfIndependentProgId(const ForeignClassOfIndependentProgId&) = delete;
  ForeignClassOfIndependentProgId& operator=(const ForeignClassOfIndependentProgId&) = delete;
  bool ok() const { return created_; }

 private:
  static constexpr wchar_t kKey[] = L"Tessavo1.TessavoCtrl\\CLSID";
  static constexpr wchar_t kForeignClass[] = L"{6D1E5C0B-93F4-4A4E-8C61-0B5A3B7E2F90}";
  bool created_ = false;
};

class ScriptClients : public ::testing::TestWithParam<ScriptCase> {
 protected:
  // The script client run by the system's cscript against `rec`.
  static testing_support::ProgramRun RunClient(const InstallRecord& rec) {
    return run_program(quoted(system_program(L"cscript.exe")) + L" //nologo " +
                       quoted(built_file(GetParam().script).wstring()) + L" " + quoted(rec.name()) +
                       L" bin/client.exe " + quoted(kRecordVersion) + L" " + kClientVersion + L" " +
                       quoted(kArgument));
  }
};

TEST_P(ScriptClients, DriveEveryMemberByNameAndLaunchTheClient) {
  TempDir dir;
  const fs::path client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe");
  InstallRecord rec{{{L"start", client.wstring()}, {L"work_path", dir.str()}, {L"version", kRecordVersion}}};
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok()) << "regsvr32 could not register " << fs::path(registration.library());

  const auto run = RunClient(rec);
  ASSERT_TRUE(run.finished) << run.output;
  std::printf("%s", run.output.c_str());
  // An uncaught script error ends cscript with 0 and no output here, so
  // only the closing line proves the script ran to its end.
  EXPECT_NE(run.output.find(GetParam().summary), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  EXPECT_NE(run.output.find(sizeof(void*) == 4 ? "architecture: x86" : "architecture: AMD64"), std::string::npos)
      << run.output;

  Started started;
  ASSERT_TRUE(testing_support::wait_for_client(dir.path(), started)) << "the client never reported its start";
  EXPECT_EQ(started.parameters, kArgument);
  EXPECT_TRUE(fs::equivalent(started.directory, dir.path())) << started.directory;
}

// The clients follow CurVer themselves only where a host does not; a
// version-independent ProgID that cannot create the control fails them.
TEST_P(ScriptClients, FailWhenTheVersionIndependentProgIdCreatesNothing) {
  TempDir dir;
  const fs::path client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe");
  InstallRecord rec{{{L"start", client.wstring()}, {L"work_path", dir.str()}, {L"version", kRecordVersion}}};
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok()) << "regsvr32 could not register " << fs::path(registration.library());
  ForeignClassOfIndependentProgId foreign;
  ASSERT_TRUE(foreign.ok());

  const auto run = RunClient(rec);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_NE(run.output.find("FAIL creation by Tessavo1.TessavoCtrl"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(GetParam().summary), std::string::npos) << run.output;
  EXPECT_NE(run.exit_code, 0u) << run.output;
  // The versioned ProgID's pass still launched the client; let it finish
  // before its folder goes.
  Started started;
  EXPECT_TRUE(testing_support::wait_for_client(dir.path(), started));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScriptClients,
                         ::testing::Values(ScriptCase{L"control_client.js", "jscript client:"},
                                           ScriptCase{L"control_client.vbs", "vbscript client:"}),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) {
                           return info.index == 0 ? std::string("JScript") : std::string("VBScript");
                         });

}  // namespace
