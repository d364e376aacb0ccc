// Links dispatched by the system itself, as a browser hands them over: the
// library registered with regsvr32 (which registers the scheme), then a
// link opened through ShellExecuteEx and through the command interpreter's
// "start". The handler the system runs starts the record's client with
// exactly the allowed argument in the record's working folder; a link the
// record does not allow starts nothing. Without a display the refusal's
// message window cannot block the handler.
#include <gtest/gtest.h>

#include <windows.h>

#include <shellapi.h>

#include <filesystem>
#include <string>

#include "launch_record.h"
#include "link_handler/link_outcome.h"
#include "link_record.h"
#include "machine_registration.h"
#include "run_program.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using link_testing::LinkRecord;
using testing_support::built_file;
using testing_support::MachineRegistration;
using testing_support::run_program;
using testing_support::Started;
using testing_support::system_program;
using testing_support::TempDir;
using testing_support::wait_for_client;

constexpr DWORD kHandlerLimitMs = 60000;
constexpr DWORD kCanaryWaitMs = 3000;

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(registration_.ok());
    record_.set_number(L"link_launch", 1);
    record_.set_list(L"link_arguments", {L"-server eu1", L"-windowed"});
  }

  std::wstring link(const std::wstring& tail) const { return L"tessavo://launch/" + record_.name() + tail; }

  // Opens `target` as a browser would hand it to the system; the handler's
  // exit code, or ~0u when it could not be started or did not end.
  DWORD open(const std::wstring& target) const {
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = target.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return ~0u;
    DWORD code = ~0u;
    if (WaitForSingleObject(info.hProcess, kHandlerLimitMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(info.hProcess, &code);
    } else {
      TerminateProcess(info.hProcess, ~0u);
    }
    CloseHandle(info.hProcess);
    return code;
  }

  bool nothing_started() const {
    Sleep(kCanaryWaitMs);
    return !fs::exists(dir_.path() / L"sample_client.log");
  }

  MachineRegistration registration_;
  TempDir dir_;
  std::wstring client_ = dir_.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe").wstring();
  LinkRecord record_{client_, dir_.str()};
};

TEST_F(Dispatch, ShellExecuteExOfALinkStartsTheClientWithTheListedArgument) {
  EXPECT_EQ(open(link(L"?argument=-server%20eu1")), 0u);
  Started started;
  ASSERT_TRUE(wait_for_client(dir_.path(), started));
  EXPECT_EQ(started.parameters, L"-server eu1");
  EXPECT_TRUE(fs::equivalent(started.directory, dir_.path()));
}

TEST_F(Dispatch, StartFromTheCommandInterpreterStartsTheClient) {
  const std::wstring command =
      L"\"" + system_program(L"cmd.exe") + L"\" /c start \"\" \"" + link(L"?argument=-windowed") + L"\"";
  const testing_support::ProgramRun run = run_program(command);
  ASSERT_TRUE(run.finished) << run.output;
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  Started started;
  ASSERT_TRUE(wait_for_client(dir_.path(), started));
  EXPECT_EQ(started.parameters, L"-windowed");
  EXPECT_TRUE(fs::equivalent(started.directory, dir_.path()));
}

TEST_F(Dispatch, RefusedLinksStartNothingAndTheHandlerEndsWithItsCode) {
  struct Case {
    std::wstring target;
    LinkOutcome outcome;
  };
  const Case cases[] = {
      {link(L"?argument=-debug"), LinkOutcome::kArgumentRefused},
      {link(L"?argument=-windowed&argument=-debug"), LinkOutcome::kMalformed},
      {L"tessavo://launch/TessavoNeverInstalled", LinkOutcome::kUnknownRecord},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.target), static_cast<DWORD>(c.outcome)) << fs::path(c.target);
  }
  EXPECT_TRUE(nothing_started());
}

}  // namespace
