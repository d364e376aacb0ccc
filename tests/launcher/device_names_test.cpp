/*
 * Tests that names_a_device flags every spelling the platform opens as a device, whether alone,
 * under a folder or anywhere in the working directory, and lets near-miss names pass. It also
 * checks that Launcher_impl's FileExist and GetVersion give 0 and an empty string for such names.
 * Each such query runs under finishes_within, so a device opened by mistake fails the test by
 * timing out rather than hanging it. The fixture creates the near-miss names as real files, so
 * FileExist must report them as present.
 */
#include "launcher/device_names.h"

#include <gtest/gtest.h>

#include <string>

#include "bounded_call.h"
#include "launcher/launcher_impl.h"
#include "test_files.h"

namespace {

using testing_support::finishes_within;
using testing_support::TempDir;

// Formats a name as the label finishes_within reports when a call overruns.
std::string shown(const wchar_t* name) { return ::testing::PrintToString(std::wstring(name)); }

// A device name opened by mistake may block; no answer may take this long.
constexpr unsigned long kAnswerLimitMs = 10000;

// Names the platform opens as a device in any folder: the base names in any
// case, with an extension, trailing dots or spaces, or a stream suffix.
const wchar_t* const kDeviceNames[] = {
    L"CON",        L"con",          L"Con.txt",     L"NUL",          L"nul.tar.gz",
    L"NUL ",       L"NUL.",         L"NUL. .",      L"NUL .txt",     L"NUL:",
    L"NUL:x",      L"NUL::$DATA",   L"PRN",         L"prn.log",      L"AUX",
    L"aux.h",      L"COM1",         L"com1.txt",    L"COM9",         L"LPT1",
    L"lpt9.",      L"CONIN$",       L"conin$.txt",  L"CONOUT$",      L"CONOUT$ ",
    L"COM\u00B9",  L"COM\u00B2",    L"LPT\u00B3",   L"sub\\NUL",     L"sub/CON",
    L"NUL\\x",     L"COM1/app.exe", L"\\\\.\\COM1", L"\\\\?\\NUL",   L"/NUL/",
};

// Close to a device name but ordinary files to the platform.
const wchar_t* const kOrdinaryNames[] = {
    L"NULx", L"xNUL", L" NUL", L"COM0", L"COM10", L"LPT0.txt", L"console.log", L"auxiliary.txt",
    L"CONIN", L"CON$", L"COM\u2074", L"n.ul", L"sub\\nullable",
};

TEST(DeviceNames, EveryDeviceFormIsRecognised) {
  for (const wchar_t* name : kDeviceNames) {
    EXPECT_TRUE(names_a_device(name)) << ::testing::PrintToString(std::wstring(name));
    // The same name must still be caught when an absolute folder is put in front of it.
    EXPECT_TRUE(names_a_device(std::wstring(L"C:\\Games\\") + name)) << ::testing::PrintToString(std::wstring(name));
  }
}

TEST(DeviceNames, OrdinaryNamesPass) {
  for (const wchar_t* name : kOrdinaryNames) {
    EXPECT_FALSE(names_a_device(std::wstring(L"C:\\Games\\") + name)) << ::testing::PrintToString(std::wstring(name));
  }
  // An empty path, a drive root and a path on a network share are not devices.
  EXPECT_FALSE(names_a_device(L""));
  EXPECT_FALSE(names_a_device(L"C:\\"));
  EXPECT_FALSE(names_a_device(L"\\\\server\\share\\Quendalor\\client.exe"));
}

TEST(DeviceNames, ADeviceAnywhereInTheWorkingDirectoryCounts) {
  EXPECT_TRUE(names_a_device(L"\\\\.\\COM1"));
  // "aux" here is a folder in the middle of the path, not the last part, and it still counts.
  EXPECT_TRUE(names_a_device(L"C:\\aux\\game"));
}

class DeviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const wchar_t* name : kOrdinaryNames) {
      // Only names without a backslash are created in this loop; the one name that has a backslash
      // is added on its own below.
      if (std::wstring(name).find(L'\\') == std::wstring::npos) dir_.add_text(name, "");
    }
    dir_.add_text(L"sub\\nullable", "");
    // File names given to FileExist and GetVersion are resolved below this temporary folder.
    l_.work_path = dir_.str();
  }
  TempDir dir_;
  Launcher_impl l_;
};

TEST_F(DeviceFiles, FileExistNeverAnswersForADevice) {
  for (const wchar_t* name : kDeviceNames) {
    int result = -1;
    // result starts at -1, so a lambda that never ran cannot pass as the expected 0.
    finishes_within(kAnswerLimitMs, "FileExist(" + shown(name) + ")", [&] { result = l_.FileExist(name); });
    EXPECT_EQ(result, 0) << ::testing::PrintToString(std::wstring(name));
  }
}

TEST_F(DeviceFiles, GetVersionNeverOpensADevice) {
  for (const wchar_t* name : kDeviceNames) {
    std::wstring result = L"unset";
    finishes_within(kAnswerLimitMs, "GetVersion(" + shown(name) + ")", [&] { result = l_.GetVersion(name); });
    EXPECT_EQ(result, L"") << ::testing::PrintToString(std::wstring(name));
  }
}

TEST_F(DeviceFiles, NamesThatOnlyLookLikeDevicesAreFiles) {
  for (const wchar_t* name : kOrdinaryNames) {
    EXPECT_EQ(l_.FileExist(name), 1) << ::testing::PrintToString(std::wstring(name));
  }
}

// When the working directory is itself a device, even an empty file name must give 0 without the
// directory being opened.
TEST(DeviceWorkPath, AWorkingDirectoryThatIsADeviceIsNeverOpened) {
  Launcher_impl l;
  l.work_path = L"\\\\.\\COM1";
  int exists = -1;
  std::wstring version = L"unset";
  finishes_within(kAnswerLimitMs, "FileExist and GetVersion in \\\\.\\COM1", [&] {
    exists = l.FileExist(L"");
    version = l.GetVersion(L"x.exe");
  });
  EXPECT_EQ(exists, 0);
  EXPECT_EQ(version, L"");
}

// Each name is built to at least 1u << 20 characters. For example, ".\" repeated 524288 times
// gives 1048576 characters. Both queries must return within 2 s rather than passing such a path to
// the platform.
TEST(LongPaths, APathLongerThanThePlatformTakesIsAnsweredAtOnce) {
  TempDir dir;
  Launcher_impl l;
  l.work_path = dir.str();
  constexpr unsigned long kPromptMs = 2000;
  for (const std::wstring& unit : {std::wstring(L"\\\\.\\PhysicalDrive0"), std::wstring(L".\\"), std::wstring(L"a\\")}) {
    std::wstring name;
    while (name.size() < (1u << 20)) name += unit;
    int exists = -1;
    std::wstring version = L"unset";
    finishes_within(kPromptMs, "FileExist and GetVersion of a long path of " + shown(unit.c_str()), [&] {
      exists = l.FileExist(name);
      version = l.GetVersion(name);
    });
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(version, L"");
  }
}

}  // namespace
