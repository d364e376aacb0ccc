/*
 * Checks the registry key holder against a throwaway key under HKEY_CURRENT_USER. Each test opens
 * or borrows a handle, writes through the holder and compares the scratch key's dump text. In that
 * dump a bracketed line names a subkey relative to the scratch key, "[]" being the scratch key
 * itself, and each value line gives name=type:data. IsOpenHandle probes whether a raw handle still
 * answers, which is how the tests see that the holder closed a handle it replaced or released, and
 * that a borrowed one stayed open.
 */
#include "base/registry_key.h"

#include <gtest/gtest.h>

#include "registry_dump.h"
#include "scratch_key.h"

namespace {

using registrar_testing::KeyExists;
using registrar_testing::ScratchKey;

// Any query that succeeds counts as open; a closed or invalid handle makes RegQueryInfoKeyW fail.
bool IsOpenHandle(HKEY key) {
  DWORD subkeys = 0;
  return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

// A holder that never opened anything still answers Close with ERROR_SUCCESS, and its handle and
// view stay zero.
TEST(RegistryKey, CloseOnAnEmptyHolderReturnsZero) {
  CRegistryKey key;
  EXPECT_EQ(key.Close(), ERROR_SUCCESS);
  EXPECT_EQ(key.handle(), nullptr);
  EXPECT_EQ(key.view(), 0u);
}

// Failed Open and Create calls must leave the earlier handle in place and usable: the write after
// them lands in the scratch key itself, under the "[]" line.
TEST(RegistryKey, FailedOpenOrCreateKeepsTheKeyHeldBefore) {
  ScratchKey scratch;
  CRegistryKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, scratch.path().c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
  const HKEY held = key.handle();

  EXPECT_EQ(key.Open(HKEY_CURRENT_USER, (scratch.path() + L"\\Missing").c_str(), KEY_READ), ERROR_FILE_NOT_FOUND);
  // With a null parent, Create is expected to fail rather than make a key anywhere.
  EXPECT_NE(key.Create(nullptr, L"Orphan", KEY_READ), ERROR_SUCCESS);
  EXPECT_EQ(key.handle(), held);
  EXPECT_EQ(key.SetNumber(L"still", 7), ERROR_SUCCESS);
  EXPECT_EQ(scratch.Dump(), L"[]\nstill=dword:7\n");

  EXPECT_EQ(key.Close(), ERROR_SUCCESS);
  EXPECT_EQ(key.handle(), nullptr);
  // After Close, the old raw handle must no longer answer a query.
  EXPECT_FALSE(IsOpenHandle(held));
}

TEST(RegistryKey, SuccessfulOpenClosesTheOldKeyAndKeepsTheNewView) {
  ScratchKey scratch;
  scratch.AddKey(L"Child");
  CRegistryKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, scratch.path().c_str(), KEY_READ), ERROR_SUCCESS);
  const HKEY first = key.handle();

  // Reopening relative to the scratch key with KEY_WOW64_32KEY: the holder's view keeps only that
  // bit of the access mask, not KEY_READ or KEY_WRITE, and the old handle is closed.
  ASSERT_EQ(key.Open(scratch.handle(), L"Child", KEY_READ | KEY_WRITE | KEY_WOW64_32KEY), ERROR_SUCCESS);
  EXPECT_NE(key.handle(), first);
  EXPECT_FALSE(IsOpenHandle(first));
  EXPECT_EQ(key.view(), static_cast<REGSAM>(KEY_WOW64_32KEY));
  EXPECT_EQ(key.SetText(L"where", L"child", REG_SZ), ERROR_SUCCESS);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Child]\nwhere=sz:child\n");
}

// Create on a key that already exists opens it rather than failing or clearing it, so the value
// written after the first call survives the second.
TEST(RegistryKey, CreateMakesAMissingKeyAndOpensAnExistingOne) {
  ScratchKey scratch;
  CRegistryKey key;
  ASSERT_EQ(key.Create(scratch.handle(), L"New", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
  ASSERT_EQ(key.SetNumber(L"n", 1), ERROR_SUCCESS);
  ASSERT_EQ(key.Create(scratch.handle(), L"New", KEY_READ | KEY_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(scratch.Dump(), L"[]\n[New]\nn=dword:1\n");
}

TEST(RegistryKey, WritersStoreExactlyTheGivenBytes) {
  ScratchKey scratch;
  CRegistryKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, scratch.path().c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);

  EXPECT_EQ(key.SetText(nullptr, L"abc", REG_SZ), ERROR_SUCCESS);  // 8 bytes: three units and the NUL
  EXPECT_EQ(key.SetText(L"expand", L"%x%", REG_EXPAND_SZ), ERROR_SUCCESS);
  EXPECT_EQ(key.SetNumber(L"number", 0x01020304), ERROR_SUCCESS);
  EXPECT_EQ(key.SetTextList(L"list", L"a\0bc\0"), ERROR_SUCCESS);  // 12 bytes: 4 + 6 + 2
  EXPECT_EQ(key.SetTextList(L"onlyEnd", L"\0"), ERROR_SUCCESS);    // 2 bytes
  EXPECT_EQ(key.SetTextList(L"cut", L"a\0\0b\0"), ERROR_SUCCESS);  // ends at the first empty string
  // The dump lists values in name order, with @ for the default value. REG_EXPAND_SZ shows as hex
  // of its 8 bytes, three units and the NUL. A list's strings are joined by bars, the last bar
  // standing for the terminating empty string.
  EXPECT_EQ(scratch.Dump(),
            L"[]\n"
            L"@=sz:abc\n"
            L"cut=multi:a||\n"
            L"expand=type2:2500780025000000\n"
            L"list=multi:a|bc||\n"
            L"number=dword:16909060\n"
            L"onlyEnd=multi:|\n");
}

// A null text or list is refused with ERROR_INVALID_DATA before anything is stored, so the dump
// shows the bare key.
TEST(RegistryKey, MissingTextOrListIsInvalidDataAndWritesNothing) {
  ScratchKey scratch;
  CRegistryKey key;
  ASSERT_EQ(key.Open(HKEY_CURRENT_USER, scratch.path().c_str(), KEY_READ | KEY_WRITE), ERROR_SUCCESS);
  EXPECT_EQ(key.SetText(L"t", nullptr, REG_SZ), ERROR_INVALID_DATA);
  EXPECT_EQ(key.SetTextList(L"m", nullptr), ERROR_INVALID_DATA);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST(RegistryKey, RemoveTreeDeletesEveryLevelBelowTheKey) {
  ScratchKey scratch;
  scratch.AddKey(L"Tree\\A\\B\\C");
  scratch.AddKey(L"Tree\\A\\B2");
  scratch.AddText(L"Tree\\A\\B\\C", L"deep", L"x");
  scratch.AddText(L"Tree", L"top", L"y");
  scratch.AddKey(L"Sibling");

  // The temporary BorrowedKey wraps the scratch handle for this one call. RemoveTree must clear
  // values and subkeys at every depth, here three levels below Tree, while the sibling stays.
  EXPECT_EQ(BorrowedKey(scratch.handle())->RemoveTree(L"Tree"), ERROR_SUCCESS);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Sibling]\n");
}

TEST(RegistryKey, RemoveTreeOfAMissingKeyDeletesNothing) {
  ScratchKey scratch;
  scratch.AddKey(L"Sibling\\Child");
  EXPECT_EQ(BorrowedKey(scratch.handle())->RemoveTree(L"Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Sibling]\n[Sibling\\Child]\n");
}

TEST(RegistryKey, RemoveSubkeyDeletesALeafWithItsValuesButNoKeyWithSubkeys) {
  ScratchKey scratch;
  scratch.AddKey(L"Parent\\Child");
  scratch.AddText(L"Leaf", L"v", L"x");

  // Parent still has Child below it, so RemoveSubkey refuses it; Leaf has only a value and goes
  // together with it.
  EXPECT_NE(BorrowedKey(scratch.handle())->RemoveSubkey(L"Parent"), ERROR_SUCCESS);
  EXPECT_EQ(BorrowedKey(scratch.handle())->RemoveSubkey(L"Leaf"), ERROR_SUCCESS);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Parent]\n[Parent\\Child]\n");
}

TEST(BorrowedKey, NeverClosesTheLentHandle) {
  ScratchKey scratch;
  { BorrowedKey(scratch.handle())->SetNumber(L"through", 1); }
  // The temporary BorrowedKey is destroyed at the closing brace above. The lent scratch handle and
  // the predefined HKEY_CURRENT_USER must both still answer queries.
  EXPECT_TRUE(IsOpenHandle(scratch.handle()));
  EXPECT_TRUE(IsOpenHandle(HKEY_CURRENT_USER));
  EXPECT_EQ(scratch.Dump(), L"[]\nthrough=dword:1\n");
}

}  // namespace
