/*
 * Tests Launcher_impl's Init, FileExist and GetVersion, and the helper read_string_value. Init
 * joins a record name under SOFTWARE\Quendalor in HKEY_LOCAL_MACHINE, stores that key_path, and
 * copies start, work_path and version from the record's string values, returning 1 only when all
 * three are taken. Names holding ".." give 0, and lone separators throw PathRefused, both before
 * any field changes. FileExist and GetVersion resolve names below work_path, while GetVersion with
 * an empty name returns the stored version.
 */
#include "launcher/launcher_impl.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "install_record.h"
#include "test_files.h"

namespace {

using testing_support::built_file;
using testing_support::InstallRecord;
using testing_support::TempDir;

// The trailing backslash makes kRoot + name the expected key_path; an empty name gives the root
// without it.
const wchar_t kRoot[] = L"SOFTWARE\\Quendalor\\";

struct Fields {
  std::wstring key_path, work_path, start, version;
};

// A snapshot of the four fields, used to show that a refused Init changed none of them.
Fields fields_of(const Launcher_impl& l) { return {l.key_path, l.work_path, l.start, l.version}; }

void expect_fields(const Launcher_impl& l, const Fields& f) {
  EXPECT_EQ(l.key_path, f.key_path);
  EXPECT_EQ(l.work_path, f.work_path);
  EXPECT_EQ(l.start, f.start);
  EXPECT_EQ(l.version, f.version);
}

TEST(LauncherFresh, StartsWithTheSentinelValues) {
  Launcher_impl l;
  expect_fields(l, {L"ODD_PATH", L"ODD_PATH", L"ODD_PATH", L"No Version"});
  EXPECT_EQ(l.arg_mode, L"");
  EXPECT_EQ(l.arg_name, L"");
  EXPECT_EQ(l.argument, L"");
  // An empty name makes GetVersion return the version field, here the sentinel, without touching
  // any file.
  EXPECT_EQ(l.GetVersion(L""), L"No Version");
}

// ---- Init --------------------------------------------------------------

TEST(LauncherInit, ReadsACompleteRecord) {
  InstallRecord rec{{{L"start", L"C:\\Game\\game.exe"}, {L"work_path", L"C:\\Game"}, {L"version", L"1.2.3"}}};
  Launcher_impl l;
  EXPECT_EQ(l.Init(rec.name()), 1);
  expect_fields(l, {kRoot + rec.name(), L"C:\\Game", L"C:\\Game\\game.exe", L"1.2.3"});
  EXPECT_EQ(l.GetVersion(L""), L"1.2.3");
}

TEST(LauncherInit, AcceptsSlashSpelledRecordNames) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"v"}}};
  Launcher_impl l;
  // The trailing slash is trimmed as compose_path trims it, so key_path matches the name written
  // without it.
  EXPECT_EQ(l.Init(rec.name() + L"/"), 1);
  EXPECT_EQ(l.key_path, kRoot + rec.name());
  EXPECT_EQ(l.start, L"s");
}

TEST(LauncherInit, MissingRecordGivesZeroButStoresTheKeyPath) {
  Launcher_impl l;
  const std::wstring name = InstallRecord::unique_name();
  EXPECT_EQ(l.Init(name), 0);
  // key_path is stored even though the record is absent, while the other three fields keep their
  // sentinels.
  expect_fields(l, {kRoot + name, L"ODD_PATH", L"ODD_PATH", L"No Version"});
}

TEST(LauncherInit, EmptyNameReadsTheRootItself) {
  InstallRecord rec{L"", {{L"start", L"rs"}, {L"work_path", L"rw"}, {L"version", L"rv"}}};
  Launcher_impl l;
  EXPECT_EQ(l.Init(L""), 1);
  // An empty name gives a key path with no trailing backslash, the vendor key itself.
  expect_fields(l, {L"SOFTWARE\\Quendalor", L"rw", L"rs", L"rv"});
}

TEST(LauncherInit, RefusesDotDotAnywhereWithoutSideEffects) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"w"}, {L"version", L"v"}}};
  // Any ".." counts, even inside a single name such as "a..b".
  for (const std::wstring& name : {std::wstring(L"a..b"), L"..\\" + rec.name(), rec.name() + L"\\..", std::wstring(L"..")}) {
    Launcher_impl l;
    const Fields before = fields_of(l);
    EXPECT_EQ(l.Init(name), 0) << name;
    expect_fields(l, before);
  }
}

TEST(LauncherInit, LoneSeparatorNameIsRefusedBeforeAnythingIsStored) {
  for (const wchar_t* name : {L"/", L"\\"}) {
    Launcher_impl l;
    const Fields before = fields_of(l);
    // A lone separator throws, unlike "..", which returns 0.
    EXPECT_THROW(l.Init(name), PathRefused);
    expect_fields(l, before);
  }
}

TEST(LauncherInit, PartialRecordKeepsEarlierValuesAndGivesZero) {
  InstallRecord full{{{L"start", L"s1"}, {L"work_path", L"w1"}, {L"version", L"v1"}}};
  InstallRecord partial{{{L"start", L"s2"}}};
  Launcher_impl l;
  ASSERT_EQ(l.Init(full.name()), 1);
  EXPECT_EQ(l.Init(partial.name()), 0);
  // Only start is read from the partial record; work_path and version keep the first record's
  // values, key_path moves to the new record, and the result is 0.
  expect_fields(l, {kRoot + partial.name(), L"w1", L"s2", L"v1"});
}

// A record value the launcher must take or leave, and what Init then holds.
struct ValueCase {
  const char* what;
  DWORD type;
  std::vector<BYTE> bytes;
  // The value read_string_value must return for this stored value.
  LONG status;           // from read_string_value
  // Init takes the value only when it is non-empty, so an empty string read successfully still
  // leaves the field unchanged.
  std::wstring accepted; // the field afterwards; empty: the field kept its value
};

// With the terminator, "abc" gives (3 + 1) * 2 = 8 bytes.
std::vector<BYTE> bytes_of(const std::wstring& text, bool with_nul = true) {
  const BYTE* p = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(p, p + (text.size() + (with_nul ? 1 : 0)) * sizeof(wchar_t));
}

std::vector<ValueCase> value_cases() {
  std::vector<BYTE> odd = bytes_of(L"abc");
  // One extra byte makes 9, a byte count that is not a whole number of UTF-16 units.
  odd.push_back(0);
  // Five units plus the terminator, 12 bytes; reading stops at the embedded NUL, giving "ab".
  std::vector<BYTE> embedded = bytes_of(std::wstring(L"ab\0cd", 5));
  const DWORD dword = 7;
  const BYTE* d = reinterpret_cast<const BYTE*>(&dword);
  return {
      {"REG_SZ", REG_SZ, bytes_of(L"C:\\Games\\Q"), ERROR_SUCCESS, L"C:\\Games\\Q"},
      {"REG_EXPAND_SZ is taken literally", REG_EXPAND_SZ, bytes_of(L"%ProgramFiles%\\Q"), ERROR_SUCCESS,
       L"%ProgramFiles%\\Q"},
      {"embedded NUL cuts the text", REG_SZ, embedded, ERROR_SUCCESS, L"ab"},
      {"259 characters fit", REG_SZ, bytes_of(std::wstring(259, L'x')), ERROR_SUCCESS, std::wstring(259, L'x')},
      {"260 characters do not", REG_SZ, bytes_of(std::wstring(260, L'x')), ERROR_MORE_DATA, L""},
      {"REG_DWORD", REG_DWORD, std::vector<BYTE>(d, d + sizeof dword), ERROR_INVALID_DATA, L""},
      {"REG_MULTI_SZ", REG_MULTI_SZ, bytes_of(std::wstring(L"a\0b\0", 4)), ERROR_INVALID_DATA, L""},
      {"odd byte count", REG_SZ, odd, ERROR_INVALID_DATA, L""},
      // The data fills the buffer, so the registry cannot add a terminator of
      // its own on the way out (64-bit Wine does so for shorter strings).
      {"260 characters filling the buffer without NUL", REG_SZ, bytes_of(std::wstring(260, L'y'), false),
       ERROR_INVALID_DATA, L""},
      {"empty string", REG_SZ, bytes_of(L""), ERROR_SUCCESS, L""},
      {"zero bytes", REG_SZ, {}, ERROR_SUCCESS, L""},
  };
}

TEST(ReadStringValue, ChecksTypeSizeAndTerminator) {
  for (const ValueCase& c : value_cases()) {
    InstallRecord rec;
    rec.set_raw(L"v", c.type, c.bytes);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kRoot + rec.name()).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    wchar_t buffer[260];
    // The buffer starts with "#", so the zero-byte case shows read_string_value writes a
    // terminator itself.
    buffer[0] = L'#';
    // The count is in wchar_t units, the size of the buffer.
    DWORD count = 260;
    EXPECT_EQ(read_string_value(key, L"v", buffer, &count), c.status) << c.what;
    if (c.status == ERROR_SUCCESS) {
      // On success the count is the stored units: "C:\Games\Q" is 10 characters plus a NUL, 22
      // bytes, giving 11. Zero bytes give 0.
      EXPECT_EQ(count, c.bytes.size() / 2) << c.what;
      EXPECT_EQ(std::wstring(buffer), c.accepted) << c.what;
    } else {
      // On any failure the count is reset to 0.
      EXPECT_EQ(count, 0u) << c.what;
    }
    RegCloseKey(key);
  }
}

TEST(ReadStringValue, MissingValueReportsNotFound) {
  InstallRecord rec;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (kRoot + rec.name()).c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t buffer[260];
  DWORD count = 260;
  EXPECT_EQ(read_string_value(key, L"absent", buffer, &count), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST(LauncherInit, TakesOnlyValidNonEmptyValues) {
  for (const ValueCase& c : value_cases()) {
    InstallRecord rec{{{L"start", L"s"}, {L"version", L"v"}}};
    rec.set_raw(L"work_path", c.type, c.bytes);
    Launcher_impl l;
    // Only work_path varies, so Init gives 1 exactly when that value is accepted; otherwise
    // work_path keeps "ODD_PATH".
    const int expected = c.accepted.empty() ? 0 : 1;
    EXPECT_EQ(l.Init(rec.name()), expected) << c.what;
    EXPECT_EQ(l.work_path, c.accepted.empty() ? L"ODD_PATH" : c.accepted) << c.what;
    EXPECT_EQ(l.start, L"s") << c.what;
    EXPECT_EQ(l.version, L"v") << c.what;
  }
}

// ---- FileExist and GetVersion -------------------------------------------

class LauncherFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"sub\\app.exe");
    dir_.add_copy(built_file(L"fixture_v0_0_0_1.dll"), L"tiny.dll");
    dir_.add_copy(built_file(L"fixture_v0_0_0_0.dll"), L"zero.dll");
    dir_.add_copy(built_file(L"fixture_disagree.dll"), L"disagree.dll");
    dir_.add_copy(built_file(L"fixture_noversion.dll"), L"plain.dll");
    // A real versioned module under a name holding "..", so a 0 or empty result comes from the
    // name check, not from a missing file.
    dir_.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"x..dat");
    dir_.add_text(L"readme.txt", "not a module");
    l_.work_path = dir_.str();
  }
  TempDir dir_;
  Launcher_impl l_;
};

TEST_F(LauncherFiles, FileExistTestsBelowTheWorkingDirectory) {
  const struct {
    const wchar_t* name;
    int expected;
  } cases[] = {
      {L"", 1},                 // the working directory itself
      {L"sub", 1},              // a directory counts
      {L"sub/app.exe", 1},
      {L"sub\\app.exe", 1},
      {L"/sub/app.exe/", 1},
      {L"readme.txt", 1},
      {L"missing.exe", 0},
      {L"sub/missing.exe", 0},
      {L"x..dat", 0},           // exists, but the guard refuses the name
      {L"sub\\..\\readme.txt", 0},
  };
  // Leading and trailing separators are trimmed, so "/sub/app.exe/" finds the file. An empty name
  // tests the working directory itself.
  for (const auto& c : cases) EXPECT_EQ(l_.FileExist(c.name), c.expected) << c.name;
}

TEST_F(LauncherFiles, GetVersionReportsTheFixedFileVersion) {
  const struct {
    const wchar_t* name;
    const wchar_t* expected;
  } cases[] = {
      {L"sub/app.exe", L"2.5.0.13"},
      {L"tiny.dll", L"0.0.0.1"},
      {L"disagree.dll", L"3.0.0.7"},
      {L"zero.dll", L""},
      {L"plain.dll", L""},
      {L"readme.txt", L""},
      {L"missing.dll", L""},
      {L"x..dat", L""},
      {L"sub", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(l_.GetVersion(c.name), c.expected) << c.name;
}

TEST_F(LauncherFiles, LoneSeparatorFileNameIsRefused) {
  for (const wchar_t* name : {L"/", L"\\"}) {
    EXPECT_THROW(l_.FileExist(name), PathRefused);
    EXPECT_THROW(l_.GetVersion(name), PathRefused);
  }
}

TEST(LauncherFilesFromRecord, LoneSeparatorWorkPathRefusesEveryFileQuery) {
  InstallRecord rec{{{L"start", L"s"}, {L"work_path", L"\\"}, {L"version", L"v"}}};
  Launcher_impl l;
  ASSERT_EQ(l.Init(rec.name()), 1);
  EXPECT_THROW(l.FileExist(L"a.exe"), PathRefused);
  EXPECT_THROW(l.FileExist(L""), PathRefused);
  EXPECT_THROW(l.GetVersion(L"a.exe"), PathRefused);
  // With work_path "\", every file query throws, yet an empty name still returns the stored
  // version, because that path does not build a file path.
  EXPECT_EQ(l.GetVersion(L""), L"v");
}

TEST(LauncherFilesFromRecord, RecordWorkingDirectoryIsUsedAfterInit) {
  TempDir dir;
  dir.add_copy(built_file(L"fixture_v2_5_0_13.dll"), L"bin\\client.exe");
  // A trailing backslash on work_path and a leading slash on the name still join with a single
  // separator.
  InstallRecord rec{{{L"start", L"client.exe"}, {L"work_path", dir.str() + L"\\"}, {L"version", L"9"}}};
  Launcher_impl l;
  ASSERT_EQ(l.Init(rec.name()), 1);
  EXPECT_EQ(l.FileExist(L"bin/client.exe"), 1);
  EXPECT_EQ(l.GetVersion(L"/bin/client.exe"), L"2.5.0.13");
}

}  // namespace
