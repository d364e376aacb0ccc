#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "launch_record.h"
#include "launcher/batch_guard.h"
#include "launcher/launcher_impl.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::built_file;
using testing_support::read_file;
using testing_support::Started;
using testing_support::TempDir;
using testing_support::wait_for_client;

// Appends "[<its parameters>]" as one line to started.txt beside itself.
const char kRecorder[] = "@echo off\r\n>>\"%~dp0started.txt\" echo [%*]\r\n";
constexpr DWORD kPollMs = 50;
constexpr DWORD kReportLimitMs = 30000;

// Every argument here would make the interpreter do something of its own.
const wchar_t* const kHostileArguments[] = {
    L"a & echo INJECTED > inj.txt",
    L"a && echo INJECTED > inj.txt",
    L"a | echo INJECTED > inj.txt",
    L"a > inj.txt",
    L"a < inj.txt",
    L"a ^& echo INJECTED",
    L"%COMSPEC%",
    L"!PATH!",
    L"\"a\" & \"b\"",
    L"\"quoted\"",
    L"(a)",
    L"a)",
    L"a\necho INJECTED > inj.txt",
    L"a\r\necho INJECTED > inj.txt",
    L"a\recho INJECTED",
    L"a\tb",
    L"a\x1b" L"b",
    L"a\x7f" L"b",
    L"a\x85" L"b",
};

class BatchLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.add_text(L"run.cmd", kRecorder);
    dir_.add_text(L"run.bat", kRecorder);
    l_.work_path = dir_.str();
  }

  // Waits for the batch file's report of `lines` starts.
  std::string wait_for_report(std::size_t lines) const {
    std::string text;
    for (DWORD waited = 0; waited < kReportLimitMs; waited += kPollMs) {
      text = read_file(dir_.path() / L"started.txt");
      std::size_t count = 0;
      for (char c : text) count += c == '\n' ? 1 : 0;
      if (count >= lines) break;
      Sleep(kPollMs);
    }
    return text;
  }

  TempDir dir_;
  Launcher_impl l_;
};

TEST_F(BatchLaunch, MetacharactersAreRefusedAndNothingRuns) {
  l_.start = (dir_.path() / L"run.cmd").wstring();
  for (const wchar_t* argument : kHostileArguments) {
    l_.argument = argument;
    EXPECT_EQ(l_.Launch(), 0) << ::testing::PrintToString(std::wstring(argument));
  }
  // A plain start afterwards must be the only one that ever reports.
  l_.argument = L"plain";
  ASSERT_EQ(l_.Launch(), 1);
  EXPECT_EQ(wait_for_report(1), "[plain]\r\n");
  EXPECT_FALSE(fs::exists(dir_.path() / L"inj.txt"));
}

TEST_F(BatchLaunch, PlainArgumentsStartItWithExactlyThatText) {
  const struct {
    const wchar_t* start;
    const wchar_t* argument;
    const char* report;
  } cases[] = {
      {L"run.cmd", L"-server eu1 -windowed", "[-server eu1 -windowed]\r\n"},
      {L"RUN.CMD", L"a  b/c=d,e;f:g", "[a  b/c=d,e;f:g]\r\n"},
      {L"run.bat", L"-token 123", "[-token 123]\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove(dir_.path() / L"started.txt");
    l_.start = (dir_.path() / c.start).wstring();
    l_.argument = c.argument;
    ASSERT_EQ(l_.Launch(), 1) << ::testing::PrintToString(std::wstring(c.start));
    EXPECT_EQ(wait_for_report(1), c.report);
  }
}

TEST_F(BatchLaunch, TrailingDotsAndSpacesStillNameABatchFile) {
  for (const wchar_t* start : {L"run.cmd.", L"run.cmd  ", L"Run.Cmd. .", L"run.BAT ."}) {
    l_.start = (dir_.path() / start).wstring();
    l_.argument = L"a & echo INJECTED > inj.txt";
    EXPECT_EQ(l_.Launch(), 0) << ::testing::PrintToString(std::wstring(start));
  }
  l_.start = (dir_.path() / L"run.cmd. .").wstring();
  l_.argument = L"last";
  ASSERT_EQ(l_.Launch(), 1);
  EXPECT_EQ(wait_for_report(1), "[last]\r\n");
  EXPECT_FALSE(fs::exists(dir_.path() / L"inj.txt"));
}

TEST_F(BatchLaunch, ALineLongerThanTheInterpreterTakesIsRefused) {
  l_.start = (dir_.path() / L"run.cmd").wstring();
  const std::size_t fits = 8191 - 3 - l_.start.size();
  l_.argument = std::wstring(fits + 1, L'a');
  EXPECT_EQ(l_.Launch(), 0);
  l_.argument = std::wstring(1u << 20, L'a');
  EXPECT_EQ(l_.Launch(), 0);
  l_.argument = std::wstring(fits, L'a');
  ASSERT_EQ(l_.Launch(), 1);
  EXPECT_EQ(wait_for_report(1), "[" + std::string(fits, 'a') + "]\r\n");
}

TEST(BatchGuard, RecognisesBatchFilesAsThePlatformNamesThem) {
  for (const wchar_t* name : {L"a.bat", L"a.cmd", L"A.BAT", L"C:\\G\\run.Cmd", L"run.cmd.", L"run.cmd . ", L"x.y.bat"}) {
    EXPECT_TRUE(is_batch_file(name)) << ::testing::PrintToString(std::wstring(name));
  }
  for (const wchar_t* name : {L"a.exe", L"a.bat.exe", L"cmd", L"a.cmdx", L"abat", L"C:\\bat\\x.com", L""}) {
    EXPECT_FALSE(is_batch_file(name)) << ::testing::PrintToString(std::wstring(name));
  }
}

TEST(BatchGuard, FindsEveryInterpreterMetacharacter) {
  for (const wchar_t* argument : kHostileArguments) {
    EXPECT_TRUE(has_interpreter_metacharacter(argument)) << ::testing::PrintToString(std::wstring(argument));
  }
  for (const wchar_t* argument : {L"", L"-server eu1", L"a/b\\c=d,e;f:g.h", L"\u00e9\u4e16 ~@#$*+[]{}'`?"}) {
    EXPECT_FALSE(has_interpreter_metacharacter(argument)) << ::testing::PrintToString(std::wstring(argument));
  }
}

TEST(BatchLaunchOther, ProgramsThatAreNotBatchFilesKeepTheirArguments) {
  TempDir dir;
  Launcher_impl l;
  l.start = dir.add_copy(built_file(L"QuendalorClient.exe"), L"client.exe").wstring();
  l.work_path = dir.str();
  l.argument = L"a & b | c \"%x%\" !y! (z) ^";
  ASSERT_EQ(l.Launch(), 1);
  Started started;
  ASSERT_TRUE(wait_for_client(dir.path(), started));
  EXPECT_EQ(started.parameters, L"a & b | c \"%x%\" !y! (z) ^");
}

}  // namespace
