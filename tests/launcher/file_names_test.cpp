// Non-ASCII file names below a record's working folder. Under Wine they
// depend on the Unix locale the program runs in; the posix_locale test runs
// these cases with the caller's locale set to POSIX.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "launcher/launcher_impl.h"
#include "test_files.h"

namespace {

using testing_support::TempDir;

// Latin letters with marks, a superscript digit, CJK, and a character
// outside the basic plane (a surrogate pair in UTF-16).
const wchar_t* const kNames[] = {
    L"COM\u2074",
    L"\u00DCbung-\u00E9t\u00E9.txt",
    L"\u65E5\u672C\u8A9E.exe",
    L"save-\U0001F3AE.dat",
};

// The names the folder lists, exactly as the file system gives them back.
std::set<std::wstring> listed(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.insert(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

TEST(UnicodeFileNames, NamesRoundTripThroughTheFileSystem) {
  TempDir dir;
  Launcher_impl launcher;
  launcher.work_path = dir.str();
  std::set<std::wstring> expected;
  for (const wchar_t* name : kNames) {
    const HANDLE file = CreateFileW((dir.str() + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << ::testing::PrintToString(std::wstring(name));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    expected.insert(name);
    EXPECT_EQ(launcher.FileExist(name), 1) << ::testing::PrintToString(std::wstring(name));
  }
  EXPECT_EQ(listed(dir.str()), expected);
}

}  // namespace
