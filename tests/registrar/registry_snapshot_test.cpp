// The snapshot a registration takes before it writes: whatever the call
// then adds, changes or removes, putting back gives the saved parts exactly.
#include "registrar/registry_snapshot.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "scratch_key.h"

namespace {

using registrar_testing::ScratchKey;

// Writes values of any type, which AddText cannot; an ASSERT_EQ failure in this void helper
// returns from the helper only, not from the test.
void SetValue(HKEY root, const std::wstring& path, const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistrySnapshot, PutsBackTreesKeysAndValuesAsTheyWere) {
  ScratchKey scratch;
  const std::wstring base = scratch.path();
  // A tree with values of every kind, a key that exists holding a value,
  // and places that do not exist yet.
  const BYTE bytes[] = {0, 1, 0xFE, 0xFF};
  const wchar_t list[] = L"a\0bc\0";
  const DWORD number = 0xC0FFEE;
  // Deep holds a DWORD default and Deeper a string default, so the saved tree spans several levels
  // and value types.
  scratch.AddText(L"Tree\\Deep\\Deeper", L"", L"bottom");
  SetValue(HKEY_CURRENT_USER, base + L"\\Tree", L"binary", REG_BINARY, bytes, sizeof(bytes));
  SetValue(HKEY_CURRENT_USER, base + L"\\Tree", L"list", REG_MULTI_SZ, list, sizeof(list));
  SetValue(HKEY_CURRENT_USER, base + L"\\Tree\\Deep", nullptr, REG_DWORD, &number, sizeof(number));
  scratch.AddText(L"Kept", L"value", L"before");
  // The dump taken before the snapshot is the state Restore must bring back.
  const std::wstring before = scratch.Dump();

  CRegistrySnapshot snapshot;
  ASSERT_EQ(snapshot.SaveTree(HKEY_CURRENT_USER, base + L"\\Tree", 0), ERROR_SUCCESS);
  // NewTree does not exist yet, so restoring it must remove whatever is made there.
  ASSERT_EQ(snapshot.SaveTree(HKEY_CURRENT_USER, base + L"\\NewTree", 0), ERROR_SUCCESS);
  ASSERT_EQ(snapshot.SaveKeyPresence(HKEY_CURRENT_USER, base + L"\\Kept", 0), ERROR_SUCCESS);
  // Made and Made\Below are absent when saved, so the key made later at Made\Below and its parent
  // are both gone after Restore.
  ASSERT_EQ(snapshot.SaveKeyPresence(HKEY_CURRENT_USER, base + L"\\Made", 0), ERROR_SUCCESS);
  ASSERT_EQ(snapshot.SaveKeyPresence(HKEY_CURRENT_USER, base + L"\\Made\\Below", 0), ERROR_SUCCESS);
  ASSERT_EQ(snapshot.SaveValue(HKEY_CURRENT_USER, base + L"\\Kept", L"value", 0), ERROR_SUCCESS);
  // The value named added and the default value are absent when saved and must be deleted again,
  // while value must get back its earlier text.
  ASSERT_EQ(snapshot.SaveValue(HKEY_CURRENT_USER, base + L"\\Kept", L"added", 0), ERROR_SUCCESS);
  ASSERT_EQ(snapshot.SaveValue(HKEY_CURRENT_USER, base + L"\\Kept", nullptr, 0), ERROR_SUCCESS);

  // What a registration might do.
  ASSERT_EQ(RegDeleteTreeW(scratch.handle(), L"Tree\\Deep"), ERROR_SUCCESS);
  scratch.AddText(L"Tree", L"list", L"replaced");
  scratch.AddText(L"Tree\\Other", L"", L"new");
  scratch.AddText(L"NewTree\\Inner", L"x", L"y");
  scratch.AddKey(L"Made\\Below");
  scratch.AddText(L"Kept", L"value", L"after");
  scratch.AddText(L"Kept", L"added", L"new");
  scratch.AddText(L"Kept", L"", L"default");
  ASSERT_NE(scratch.Dump(), before);

  EXPECT_EQ(snapshot.Restore(), 0);
  EXPECT_EQ(scratch.Dump(), before);
}

// Made was absent when saved but gained a value afterwards, so Restore leaves it in place with
// that value.
TEST(RegistrySnapshot, KeepsAKeyItDidNotMakeAndOneFilledSince) {
  ScratchKey scratch;
  CRegistrySnapshot snapshot;
  ASSERT_EQ(snapshot.SaveKeyPresence(HKEY_CURRENT_USER, scratch.path() + L"\\Made", 0), ERROR_SUCCESS);
  scratch.AddText(L"Made", L"someone", L"else");
  EXPECT_EQ(snapshot.Restore(), 0);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Made]\nsomeone=sz:else\n");
}

}  // namespace
