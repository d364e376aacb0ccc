/*
 * Tests CRegistrar against REGISTRY script resources built into registrar_scripts.dll. The fixture
 * gives each test a ScratchKey and names its leaf SCRATCH, so the resource scripts write below a
 * fresh HKCU key whose Dump is compared as text. ResourceBytes first confirms the shape of each
 * resource a test relies on, such as a missing terminator or an embedded NUL, before the
 * registrar's handling of it is checked.
 */
#include "registrar/registrar.h"

#include <gtest/gtest.h>

#include <string>

#include "registry_dump.h"
#include "scratch_key.h"
#include "test_files.h"

namespace {

using registrar_testing::ScratchKey;

const wchar_t kType[] = L"REGISTRY";
// These are the resource ids of the fixture scripts; 299 names no resource in the module.
constexpr UINT kNoTrailingNul = 201;
constexpr UINT kEmpty = 202;
constexpr UINT kEmbeddedNul = 203;
constexpr UINT kLarge = 204;
constexpr UINT kAbsent = 299;

std::wstring ScriptsModule() { return testing_support::built_file(L"registrar_scripts.dll").wstring(); }

// The fixture's raw bytes, to make sure it is what the tests say it is.
std::string ResourceBytes(UINT id) {
  // Loaded as a data file, so the module's resources are read without running its code.
  HMODULE module = LoadLibraryExW(ScriptsModule().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return "<no module>";
  // The sentinel texts keep a missing module or resource apart from an empty resource, which comes
  // back as "".
  std::string bytes = "<no resource>";
  if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), kType)) {
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    bytes.assign(data, SizeofResource(module, found));
  }
  FreeLibrary(module);
  return bytes;
}

class RegObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(registrar.AddNamedReplacement(L"SCRATCH", scratch.leaf().c_str()), S_OK); }

  ScratchKey scratch;
  CRegistrar registrar;
};

TEST(RegObject, IdentityOperationsDoNothing) {
  CRegistrar registrar;
  IScriptRegistrar* base = &registrar;
  void* out = &registrar;
  EXPECT_EQ(base->QueryInterface(IID_IUnknown, &out), E_NOTIMPL);
  EXPECT_EQ(out, &registrar);
  // AddRef and Release report the fixed counts 1 and 0 on every round, so repeated calls never
  // build up a count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(base->AddRef(), 1u);
    EXPECT_EQ(base->Release(), 0u);
  }
}

TEST(RegObject, AMissingNameOrValueIsInvalidAndAddsNothing) {
  CRegistrar registrar;
  IScriptRegistrar* base = &registrar;
  EXPECT_EQ(base->AddNamedReplacement(nullptr, L"value"), E_INVALIDARG);
  EXPECT_EQ(base->AddNamedReplacement(L"name", nullptr), E_INVALIDARG);
  EXPECT_EQ(registrar.replacements().count(), 0);
}

TEST_F(RegObjectTest, AppliesAndRemovesAScriptResourceReadToItsExactSize) {
  const std::string bytes = ResourceBytes(kNoTrailingNul);
  ASSERT_FALSE(bytes.empty());
  ASSERT_EQ(bytes.back(), '}') << "the fixture ends without a NUL";

  EXPECT_EQ(registrar.AddNamedReplacement(L"Module", L"first"), S_OK);
  // Names match without case and the first pair wins, so the script's Module reference yields
  // first.
  EXPECT_EQ(registrar.AddNamedReplacement(L"MODULE", L"second"), S_OK);
  ASSERT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kNoTrailingNul, kType), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[FromResource]\n@=sz:first\n");

  ASSERT_EQ(registrar.UnregisterScriptResource(ScriptsModule().c_str(), kNoTrailingNul, kType), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST_F(RegObjectTest, OnlyTheLow16BitsOfTheIdentifierCount) {
  registrar.AddNamedReplacement(L"Module", L"m");
  // 0x70000 | 201 is 0x700C9; its low 16 bits are 0xC9, which is 201, so the same resource is
  // found.
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), 0x70000 | kNoTrailingNul, kType), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[FromResource]\n@=sz:m\n");
}

TEST_F(RegObjectTest, ANulInsideTheResourceEndsTheScript) {
  ASSERT_NE(ResourceBytes(kEmbeddedNul).find('\0'), std::string::npos);
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kEmbeddedNul, kType), S_OK);
  // Only the key before the NUL is written.
  EXPECT_EQ(scratch.Dump(), L"[]\n[BeforeNul]\n");
}

TEST_F(RegObjectTest, ConvertsScriptsLongerThanTheInlineBuffer) {
  ASSERT_GT(ResourceBytes(kLarge).size(), 1500u);
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kLarge, kType), S_OK);
  // The value of 1500 x's comes through whole once the resource of over 1500 bytes is converted.
  EXPECT_EQ(scratch.Dump(), L"[]\n[Large]\n@=sz:" + std::wstring(1500, L'x') + L"\n");
}

TEST_F(RegObjectTest, AnEmptyResourceFailsWithTheConversionsError) {
  ASSERT_EQ(ResourceBytes(kEmpty), "");
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kEmpty, kType),
            HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST_F(RegObjectTest, AMissingResourceOrModuleFailsWithTheSystemsError) {
  const std::wstring missingModule = ScriptsModule() + L".missing";
  SetLastError(0);
  ASSERT_EQ(LoadLibraryExW(missingModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE), nullptr);
  // The expected module error is taken from the system's own failed load rather than from a fixed
  // code.
  const HRESULT moduleError = HRESULT_FROM_WIN32(GetLastError());
  ASSERT_TRUE(FAILED(moduleError));

  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kAbsent, kType),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(registrar.UnregisterScriptResource(ScriptsModule().c_str(), kNoTrailingNul, L"NOSUCHTYPE"),
            HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(registrar.RegisterScriptResource(missingModule.c_str(), kNoTrailingNul, kType), moduleError);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST_F(RegObjectTest, AfterRemoveAllReplacementsTheScriptsNamesAreUnknown) {
  registrar.AddNamedReplacement(L"Module", L"m");
  EXPECT_EQ(registrar.RemoveAllReplacements(), S_OK);
  EXPECT_EQ(registrar.replacements().count(), 0);
  // The resource script refers to Module, which is now unknown, so expansion fails with
  // DISP_E_EXCEPTION and nothing is written.
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kNoTrailingNul, kType), DISP_E_EXCEPTION);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST_F(RegObjectTest, PairsAddedToTheMapDirectlyAreUsed) {
  // replacements() exposes the same map the registrar expands with.
  registrar.replacements().Add(L"Module", L"direct");
  EXPECT_EQ(registrar.RegisterScriptResource(ScriptsModule().c_str(), kNoTrailingNul, kType), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[FromResource]\n@=sz:direct\n");
}

}  // namespace
