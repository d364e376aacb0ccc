/*
 * Tests the launcher's version helpers. format_version turns a 64-bit version of four 16-bit words
 * into dotted decimal text. file_version_of reads a built fixture DLL's version and yields 0 when
 * it has none or the file is missing. OwnVersionProbe loads a DLL in SetUp that reports its own
 * version, and frees it in TearDown.
 */
#include "launcher/version_strings.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

using testing_support::built_file;

// Packs the words highest first, so version_of(2, 5, 0, 13) is 2<<48 | 5<<32 | 0<<16 | 13; no
// argument is masked, so each must fit in 16 bits.
constexpr std::uint64_t version_of(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (std::uint64_t{a} << 48) | (std::uint64_t{b} << 32) | (std::uint64_t{c} << 16) | d;
}

TEST(FormatVersion, WritesFourPlainDecimalWords) {
  const struct {
    std::uint64_t version;
    const wchar_t* text;
  } cases[] = {
      {version_of(2, 5, 0, 13), L"2.5.0.13"},
      {version_of(0, 0, 0, 1), L"0.0.0.1"},
      {version_of(1, 0, 0, 1), L"1.0.0.1"},
      {version_of(65535, 65535, 65535, 65535), L"65535.65535.65535.65535"},
      {version_of(7, 70, 700, 7000), L"7.70.700.7000"},
      {version_of(1, 0, 0, 0), L"1.0.0.0"},
  };
  for (const auto& t : cases) EXPECT_EQ(format_version(t.version), t.text);
}

TEST(FileVersionOf, ReadsTheFixedPartOfTheResource) {
  const struct {
    const wchar_t* file;
    std::uint64_t version;
  } cases[] = {
      {L"fixture_v2_5_0_13.dll", version_of(2, 5, 0, 13)},
      {L"fixture_v0_0_0_1.dll", version_of(0, 0, 0, 1)},
      {L"fixture_v0_0_0_0.dll", 0},
      {L"fixture_disagree.dll", version_of(3, 0, 0, 7)},  // string table says 9.9.9.9
      {L"fixture_wide_words.dll", version_of(65535, 7, 0, 65534)},
      {L"fixture_noversion.dll", 0},
      {L"no-such-file.dll", 0},
  };
  // Zero stands both for an all-zero version and for no readable version, so the v0_0_0_0 fixture,
  // the unversioned fixture and the missing file give the same result.
  for (const auto& t : cases) {
    EXPECT_EQ(file_version_of(built_file(t.file).wstring()), t.version) << built_file(t.file);
  }
}

// The probe module links the launcher core and carries version 4.2.0.6.
class OwnVersionProbe : public ::testing::Test {
 protected:
  using ProbeFn = int(WINAPI*)(wchar_t*, int);
  void SetUp() override {
    module_ = LoadLibraryW(built_file(L"fixture_own_version.dll").c_str());
    ASSERT_NE(module_, nullptr);
    // The detour through void* converts the FARPROC to the probe's own signature.
    probe_ = reinterpret_cast<ProbeFn>(reinterpret_cast<void*>(GetProcAddress(module_, "probe_own_version")));
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  std::wstring call_probe() {
    // Zeroed so the text is terminated even if the probe writes nothing; 64 is the capacity in
    // wchar_t.
    wchar_t text[64] = {};
    probe_(text, 64);
    return text;
  }
  HMODULE module_ = nullptr;
  ProbeFn probe_ = nullptr;
};

TEST_F(OwnVersionProbe, ReportsTheVersionOfTheModuleTheCodeIsLinkedInto) {
  EXPECT_EQ(call_probe(), L"4.2.0.6");
}

TEST_F(OwnVersionProbe, LookingUpTheOwnModuleDoesNotPinIt) {
  for (int i = 0; i < 50; ++i) ASSERT_EQ(call_probe(), L"4.2.0.6");
  // Undoing the single LoadLibrary must unload the module, which shows the 50 self-lookups took no
  // extra reference; module_ is cleared so TearDown does not free it again.
  FreeLibrary(module_);
  module_ = nullptr;
  EXPECT_EQ(GetModuleHandleW(L"fixture_own_version.dll"), nullptr)
      << "the module stayed loaded after its only LoadLibrary was undone";
}

}  // namespace
