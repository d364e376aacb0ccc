/*
 * Tests Launcher_impl::Launch by starting a copied client program, which reports the parameters
 * and directory it was started with; wait_for_client reads that report from the working folder.
 * Launch returns 1 on a start, 0 when starting fails and -1 when start is empty. The fields come
 * either from Init on an install record or from setting start and work_path directly. One test
 * compares the process's handle count across launches to show that the process handle returned by
 * the shell is closed.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "handle_probe.h"
#include "install_record.h"
#include "launch_record.h"
#include "launcher/launcher_impl.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::built_file;
using testing_support::handle_table_height;
using testing_support::InstallRecord;
using testing_support::Started;
using testing_support::wait_for_client;
using testing_support::TempDir;

class LauncherLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client is copied into a bin folder, apart from the work folder it must be started in.
    client_ = dir_.add_copy(built_file(L"QuendalorClient.exe"), L"bin\\client.exe");
    dir_.add_text(L"work\\marker.txt", "");
    work_ = dir_.path() / L"work";
  }
  TempDir dir_;
  fs::path client_;
  fs::path work_;
};

TEST_F(LauncherLaunch, StartsTheRecordProgramWithArgumentInWorkPath) {
  InstallRecord rec{{{L"start", client_.wstring()}, {L"work_path", work_.wstring()}, {L"version", L"1"}}};
  Launcher_impl l;
  ASSERT_EQ(l.Init(rec.name()), 1);
  // The argument is set after Init and must reach the client verbatim, inner quotes included.
  l.argument = L"-server eu1 -token \"a b\"";

  EXPECT_EQ(l.Launch(), 1);
  Started started;
  ASSERT_TRUE(wait_for_client(work_, started)) << "the client never reported its start";
  EXPECT_EQ(started.parameters, L"-server eu1 -token \"a b\"");
  EXPECT_TRUE(fs::equivalent(started.directory, work_)) << started.directory;
}

TEST_F(LauncherLaunch, ArgumentNeverSetPassesNoParameters) {
  Launcher_impl l;
  l.start = client_.wstring();
  l.work_path = work_.wstring();
  EXPECT_EQ(l.Launch(), 1);
  Started started;
  ASSERT_TRUE(wait_for_client(work_, started));
  EXPECT_EQ(started.parameters, L"");
  EXPECT_TRUE(fs::equivalent(started.directory, work_));
}

TEST_F(LauncherLaunch, ClosesTheProcessHandleTheShellGaveIt) {
  Launcher_impl l;
  l.start = client_.wstring();
  l.work_path = work_.wstring();
  Started started;
  // The first launch is not measured, because the shell's first use leaves handles of its own
  // open.
  ASSERT_EQ(l.Launch(), 1);  // the shell's own first-use handles settle here
  ASSERT_TRUE(wait_for_client(work_, started));
  std::filesystem::remove(work_ / L"sample_client.log");

  for (int round = 0; round < 3; ++round) {
    // The handle count is taken after the first launch has settled, so any rise here comes from
    // one more launch.
    const std::uintptr_t before = handle_table_height();
    ASSERT_EQ(l.Launch(), 1);
    ASSERT_TRUE(wait_for_client(work_, started));
    std::filesystem::remove(work_ / L"sample_client.log");
    EXPECT_EQ(handle_table_height(), before) << "round " << round;
  }
}

TEST_F(LauncherLaunch, MissingProgramFailsBothAttempts) {
  Launcher_impl l;
  l.start = (dir_.path() / L"bin\\absent.exe").wstring();
  l.work_path = work_.wstring();
  EXPECT_EQ(l.Launch(), 0);
}

// A fresh launcher's start holds the "ODD_PATH" sentinel, which is not empty, so a start is
// attempted and fails with 0, not -1.
TEST(LauncherLaunchFresh, SentinelRecordCannotBeStarted) {
  Launcher_impl l;
  EXPECT_EQ(l.Launch(), 0);
}

TEST(LauncherLaunchFresh, EmptyStartIsNotAttempted) {
  Launcher_impl l;
  l.start.clear();
  EXPECT_EQ(l.Launch(), -1);
}

// 60 bytes on a 32-bit build, 112 on a 64-bit build.
TEST(LauncherLaunchFresh, ShellRecordSizeMatchesTheTarget) {
  // The record handed to the shell is the platform's own structure.
  EXPECT_EQ(sizeof(SHELLEXECUTEINFOW), sizeof(void*) == 4 ? 60u : 112u);
}

}  // namespace
