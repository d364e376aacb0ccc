/*
 * Checks that Launcher_impl refuses any launch that would pass its argument through the command
 * interpreter while the argument holds interpreter metacharacters, and that accepted launches
 * receive exactly the given text. Each BatchLaunch test writes a recorder batch file into a
 * temporary folder and points the launcher's start and work_path at it. It then calls Launch,
 * which returns 1 when started and 0 when refused, and polls started.txt, because the started
 * process runs on its own. A canary that an injected command would leave is looked for after a
 * settle delay. Other tests call is_batch_file, has_interpreter_metacharacter and
 * resolve_launch_target directly, and OtherPrograms checks that a non-batch program gets its
 * argument unchanged.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch_cases.h"
#include "launch_record.h"
#include "launcher/batch_guard.h"
#include "launcher/launch_target.h"
#include "launcher/launcher_impl.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ArgumentCase;
using testing_support::batch_argument_cases;
using testing_support::built_file;
using testing_support::read_file;
using testing_support::Started;
using testing_support::TempDir;
using testing_support::wait_for_client;

// Appends "[<its parameters>]" as one line to started.txt beside itself.
const char kRecorder[] = "@echo off\r\n>>\"%~dp0started.txt\" echo [%*]\r\n";
// What a page would append to a plain argument to run a command of its own;
// the command leaves the canary in the working folder.
const wchar_t kInjection[] = L"x & echo INJECTED>canary.txt";
constexpr DWORD kPollMs = 50;
// Reports are polled every 50 ms, for at most 30 s, that is 600 reads.
constexpr DWORD kReportLimitMs = 30000;
// After the last expected report, how long an injected command that did
// start would have had to leave its canary.
constexpr DWORD kSettleMs = 1500;

// The shell's shortcut object, saved as a .lnk file.
bool make_shortcut(const fs::path& link, const fs::path& target) {
  IShellLinkW* shell_link = nullptr;
  IPersistFile* file = nullptr;
  // The && chain stops at the first failed step. COM must already be initialised on the thread,
  // which the fixtures do in SetUp.
  bool made = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                         reinterpret_cast<void**>(&shell_link))) &&
              SUCCEEDED(shell_link->SetPath(target.wstring().c_str())) &&
              SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
              SUCCEEDED(file->Save(link.wstring().c_str(), TRUE));
  // Whatever step failed, each interface obtained is released.
  if (file != nullptr) file->Release();
  if (shell_link != nullptr) shell_link->Release();
  return made;
}

// A file type of the test's own whose "open" command runs the command
// interpreter with the parameters, registered machine-wide for the test.
class InterpreterFileType {
 public:
  // The process id keeps test processes apart: process 4321 gives ".tsv4321" and the prog id
  // "TessavoTesttsv4321". The open command appends the parameters to the opened document itself
  // (%1). made_ stays false if either key cannot be written under HKEY_LOCAL_MACHINE.
  InterpreterFileType()
      : extension_(L".tsv" + std::to_wstring(GetCurrentProcessId())), prog_id_(L"TessavoTest" + extension_.substr(1)) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c echo [%*]>>\"%1\"";
    made_ = set(L"Software\\Classes\\" + extension_, prog_id_) &&
            set(L"Software\\Classes\\" + prog_id_ + L"\\shell\\open\\command", command);
  }
  // Both trees are removed even when made() is false.
  ~InterpreterFileType() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + extension_).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + prog_id_).c_str());
  }
  InterpreterFileType(const InterpreterFileType&) = delete;
  InterpreterFileType& operator=(const InterpreterFileType&) = delete;
  bool made() const { return made_; }
  const std::wstring& extension() const { return extension_; }

 private:
  static bool set(const std::wstring& path, const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    // The size counts the terminator in bytes; for example, a 5-character value gives 12.
    const LONG status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }
  std::wstring extension_;
  std::wstring prog_id_;
  bool made_ = false;
};

class BatchLaunch : public ::testing::Test {
 protected:
  // COM is needed for the shell's shortcut objects. Both a .cmd and a .bat recorder exist, and
  // work_path is the temporary folder so relative spellings resolve there.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    dir_.add_text(L"run.cmd", kRecorder);
    dir_.add_text(L"run.bat", kRecorder);
    l_.work_path = dir_.str();
  }
  void TearDown() override { CoUninitialize(); }

  fs::path file(const wchar_t* name) const { return dir_.path() / name; }

  // Waits for the report of `lines` starts in `report`.
  std::string wait_for_report(std::size_t lines, const fs::path& report) const {
    std::string text;
    // When the limit passes, whatever text is there is returned, so the caller's comparison shows
    // the shortfall.
    for (DWORD waited = 0; waited < kReportLimitMs; waited += kPollMs) {
      text = read_file(report);
      std::size_t count = 0;
      for (char c : text) count += c == '\n' ? 1 : 0;
      if (count >= lines) break;
      Sleep(kPollMs);
    }
    return text;
  }
  std::string wait_for_report(std::size_t lines) const { return wait_for_report(lines, file(L"started.txt")); }

  // Lets anything that did start finish, then tells whether an injected
  // command ran. A shortcut without a working folder runs its target in the
  // caller's current folder under Wine, so that is looked at too.
  bool canary_appeared() const {
    Sleep(kSettleMs);
    // A hit in either folder, for either file, counts as an injected command having run.
    for (const fs::path& folder : {dir_.path(), fs::current_path()}) {
      if (fs::exists(folder / L"canary.txt") || fs::exists(folder / L"inj.txt")) return true;
    }
    return false;
  }

  TempDir dir_;
  Launcher_impl l_;
};

TEST_F(BatchLaunch, EveryRowOfTheTableIsJudgedAndNothingRefusedRuns) {
  l_.start = file(L"run.cmd").wstring();
  std::size_t started = 0;
  for (const ArgumentCase& c : batch_argument_cases()) {
    // Rows with a best_fit character only fail on some code pages, so they are judged in their own
    // test.
    if (c.best_fit != 0) continue;  // their own test below
    l_.argument = c.argument;
    EXPECT_EQ(l_.Launch(), c.refused ? 0 : 1) << ::testing::PrintToString(c.argument);
    // Each accepted start is waited for before the next launch, so reports cannot interleave and
    // appear in table order.
    if (!c.refused) wait_for_report(++started);
  }
  // Only the accepted rows ever started the batch file.
  const std::string report = wait_for_report(started);
  std::size_t lines = 0;
  for (char c : report) lines += c == '\n' ? 1 : 0;
  EXPECT_FALSE(canary_appeared());
  EXPECT_EQ(lines, started) << report;
  // The first accepted row's report: 21 characters of argument, 2 brackets and \r\n make 25.
  EXPECT_EQ(report.substr(0, 25), "[-server eu1 -windowed]\r\n");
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
    // The report is removed each time so that wait_for_report(1) counts only this launch.
    fs::remove(file(L"started.txt"));
    l_.start = file(c.start).wstring();
    l_.argument = c.argument;
    ASSERT_EQ(l_.Launch(), 1) << ::testing::PrintToString(std::wstring(c.start));
    EXPECT_EQ(wait_for_report(1), c.report);
  }
}

TEST_F(BatchLaunch, LookAlikesCountAsWhatTheCodePageMakesOfThem) {
  l_.start = file(L"run.cmd").wstring();
  for (const ArgumentCase& c : batch_argument_cases()) {
    if (c.best_fit == 0) continue;
    // The hazard exists only where the platform best-fits the character.
    for (wchar_t ch : c.argument) {
      if (ch < 0x80) continue;
      char converted[8] = {};
      // With CP_ACP and no flags, the conversion is allowed to best-fit. The asserts make the row
      // meaningful only where the code page turns the wide character into the listed
      // metacharacter.
      const int bytes = WideCharToMultiByte(CP_ACP, 0, &ch, 1, converted, sizeof(converted), nullptr, nullptr);
      ASSERT_EQ(bytes, 1) << "code page " << GetACP();
      ASSERT_EQ(converted[0], c.best_fit) << "code page " << GetACP();
    }
    l_.argument = c.argument;
    EXPECT_EQ(l_.Launch(), 0) << ::testing::PrintToString(c.argument);
    EXPECT_TRUE(has_interpreter_metacharacter(c.argument)) << ::testing::PrintToString(c.argument);
  }
  // A plain argument still starts afterwards, proving the refusals left the launcher usable.
  l_.argument = L"last";
  ASSERT_EQ(l_.Launch(), 1);
  EXPECT_EQ(wait_for_report(1), "[last]\r\n");
  EXPECT_FALSE(canary_appeared());
}

TEST_F(BatchLaunch, EverySpellingOfABatchFileIsJudgedAsOne) {
  const fs::path long_named = dir_.add_text(L"run the game.cmd", kRecorder);
  wchar_t short_name[MAX_PATH] = {};
  // The name with spaces makes the platform create an 8.3 short name, which must differ from the
  // long one.
  ASSERT_GT(GetShortPathNameW(long_named.wstring().c_str(), short_name, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_name), long_named.wstring()) << "the platform made no short name";
  ASSERT_TRUE(make_shortcut(file(L"game.lnk"), file(L"run.cmd")));
  ASSERT_TRUE(make_shortcut(file(L"chain.lnk"), file(L"game.lnk")));
  // A file address needs forward slashes.
  std::wstring slashed = dir_.str();
  for (wchar_t& c : slashed) c = c == L'\\' ? L'/' : c;

  const struct {
    const char* what;
    std::wstring start;
  } spellings[] = {
      {"quoted", L"\"" + file(L"run.cmd").wstring() + L"\""},
      {"quoted with a trailing dot", L"\"" + file(L"run.cmd").wstring() + L".\""},
      {"trailing dot", file(L"run.cmd").wstring() + L"."},
      {"trailing dots and spaces", file(L"Run.Cmd").wstring() + L". ."},
      {"short name", short_name},
      {"shortcut", file(L"game.lnk").wstring()},
      {"shortcut to a shortcut", file(L"chain.lnk").wstring()},
      {"file address", L"file:///" + slashed + L"/run%2Ecmd"},
      {"file address, upper case", L"FILE:///" + slashed + L"/RUN.BAT"},
      {"relative to the working folder", L"run.cmd"},
      {"relative with a dot", L".\\run.bat"},
  };
  for (const auto& s : spellings) {
    l_.start = s.start;
    l_.argument = kInjection;
    EXPECT_EQ(l_.Launch(), 0) << s.what;
    // Each spelling must resolve as going through the interpreter as well as being refused.
    EXPECT_TRUE(resolve_launch_target(s.start, l_.work_path).through_interpreter) << s.what;
  }
  // Each spelling still starts the file with a plain argument.
  std::size_t started = 0;
  for (const auto& s : spellings) {
    l_.start = s.start;
    l_.argument = L"plain";
    EXPECT_EQ(l_.Launch(), 1) << s.what;
    wait_for_report(++started);
  }
  // One "[plain]\r\n" line per spelling, and nothing else, confirms each spelling started the same
  // recorder.
  EXPECT_EQ(wait_for_report(started), [&] {
    std::string all;
    for (std::size_t i = 0; i < started; ++i) all += "[plain]\r\n";
    return all;
  }());
  EXPECT_FALSE(canary_appeared());
}

TEST_F(BatchLaunch, AFileTypeWhoseCommandRunsTheInterpreterIsJudgedAsABatchFile) {
  InterpreterFileType type;
  ASSERT_TRUE(type.made());
  const fs::path document = dir_.add_text(L"doc" + type.extension(), "");
  l_.start = document.wstring();
  l_.argument = kInjection;
  EXPECT_EQ(l_.Launch(), 0);
  l_.argument = L"plain";
  ASSERT_EQ(l_.Launch(), 1);
  // The report lands in the document itself, because the registered command appends to %1.
  EXPECT_EQ(wait_for_report(1, document), "[plain]\r\n");
  EXPECT_FALSE(canary_appeared());
}

TEST_F(BatchLaunch, TheInterpreterItselfIsJudgedAsABatchFile) {
  wchar_t system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  l_.start = std::wstring(system) + L"\\cmd.exe";
  l_.argument = L"/c echo INJECTED>canary.txt";
  EXPECT_EQ(l_.Launch(), 0);
  // A bare "cmd" is found through the search path and judged the same way.
  l_.start = L"cmd";
  EXPECT_EQ(l_.Launch(), 0);
  EXPECT_FALSE(canary_appeared());
}

TEST_F(BatchLaunch, WhatCannotBeToldIsJudgedAsABatchFile) {
  // A missing file, no extension, a folder, an unbalanced quote, an embedded quote, a web address,
  // a stream suffix and an empty start all resolve as through_interpreter. The empty start is only
  // resolved, never launched.
  for (const std::wstring& start :
       {file(L"missing.exe").wstring(), file(L"run").wstring(), dir_.str(), std::wstring(L"\"") + file(L"run.cmd").wstring(),
        file(L"run.cmd").wstring() + L"\" \"x", std::wstring(L"https://evil.example/run.cmd"),
        file(L"run.cmd").wstring() + L"::$DATA", std::wstring(L"")}) {
    EXPECT_TRUE(resolve_launch_target(start, l_.work_path).through_interpreter) << ::testing::PrintToString(start);
    if (start.empty()) continue;
    l_.start = start;
    l_.argument = kInjection;
    EXPECT_EQ(l_.Launch(), 0) << ::testing::PrintToString(start);
  }
  EXPECT_FALSE(canary_appeared());
}

TEST_F(BatchLaunch, ALineLongerThanTheInterpreterTakesIsRefused) {
  l_.start = file(L"run.cmd").wstring();
  // The argument may use 8191 less 3 and the start's length; for example, a 60-character start
  // leaves 8128.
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
  // Case, trailing dots and spaces do not matter; only the final extension counts.
  for (const wchar_t* name : {L"a.bat", L"a.cmd", L"A.BAT", L"C:\\G\\run.Cmd", L"run.cmd.", L"run.cmd . ", L"x.y.bat"}) {
    EXPECT_TRUE(is_batch_file(name)) << ::testing::PrintToString(std::wstring(name));
  }
  // Names that contain bat or cmd anywhere other than as the last extension are not batch files.
  for (const wchar_t* name : {L"a.exe", L"a.bat.exe", L"cmd", L"a.cmdx", L"abat", L"C:\\bat\\x.com", L""}) {
    EXPECT_FALSE(is_batch_file(name)) << ::testing::PrintToString(std::wstring(name));
  }
}

TEST(BatchGuard, FindsWhatTheTableRefusesAndNothingElse) {
  for (const ArgumentCase& c : batch_argument_cases()) {
    // The table's refused column must be exactly the metacharacter check's answer.
    EXPECT_EQ(has_interpreter_metacharacter(c.argument), c.refused) << ::testing::PrintToString(c.argument);
  }
}

class OtherPrograms : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(OtherPrograms, KeepTheirArgumentsHoweverTheRecordSpellsThem) {
  TempDir dir;
  const fs::path client = dir.add_copy(built_file(L"QuendalorClient.exe"), L"client.exe");
  ASSERT_TRUE(make_shortcut(dir.path() / L"client.lnk", client));
  // Full of metacharacters, yet passed unchanged, because the target is not a batch file.
  const std::wstring argument = L"a & b | c \"%x%\" !y! (z) ^";
  const std::wstring shortcut = (dir.path() / L"client.lnk").wstring();
  EXPECT_FALSE(resolve_launch_target(shortcut, dir.str()).through_interpreter);
  // Absolute, quoted and relative spellings; the log is removed each time so that wait_for_client
  // reads this launch.
  for (const std::wstring& start : {client.wstring(), L"\"" + client.wstring() + L"\"", std::wstring(L"client.exe")}) {
    fs::remove(dir.path() / L"sample_client.log");
    Launcher_impl l;
    l.start = start;
    l.work_path = dir.str();
    l.argument = argument;
    EXPECT_FALSE(resolve_launch_target(start, dir.str()).through_interpreter) << ::testing::PrintToString(start);
    ASSERT_EQ(l.Launch(), 1) << ::testing::PrintToString(start);
    Started started;
    ASSERT_TRUE(wait_for_client(dir.path(), started)) << ::testing::PrintToString(start);
    EXPECT_EQ(started.parameters, argument) << ::testing::PrintToString(start);
  }
}

}  // namespace
