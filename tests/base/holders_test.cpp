// The automation-string holder and the own-module lookup, as their callers
// rely on them.
#include <gtest/gtest.h>

#include <string>

#include "base/bstr.h"
#include "base/own_module.h"

namespace {

TEST(Bstr, HoldsTheWholeTextAndTellsNoStringFromAnEmptyOne) {
  const wchar_t withNul[] = L"a\0b";
  struct Case {
    const wchar_t* what;
    Bstr text;
    bool held;
    std::wstring str;
  } cases[] = {
      {L"nothing", Bstr(), false, L""},
      {L"a null text", Bstr(static_cast<const wchar_t*>(nullptr)), false, L""},
      {L"an empty text", Bstr(L""), true, L""},
      {L"a text up to its NUL", Bstr(withNul), true, L"a"},
      {L"counted units past a NUL", Bstr(withNul, 3), true, std::wstring(withNul, 3)},
      {L"a string with a NUL", Bstr(std::wstring(withNul, 3)), true, std::wstring(withNul, 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text.get() != nullptr, c.held) << c.what;
    EXPECT_EQ(c.text.str(), c.str) << c.what;
    if (c.held) {
      EXPECT_EQ(SysStringLen(c.text.get()), c.str.size()) << c.what;
    }
  }
}

TEST(Bstr, PutFreesTheHeldStringAndDetachHandsItOn) {
  Bstr text(L"first");
  BSTR* out = text.put();
  EXPECT_EQ(*out, nullptr);
  *out = SysAllocString(L"second");
  EXPECT_EQ(text.str(), L"second");
  BSTR handed = text.detach();
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_STREQ(handed, L"second");
  SysFreeString(handed);
}

// A test program links the basics in, so its own module is the program.
TEST(OwnModule, IsTheModuleThisCodeIsLinkedInto) { EXPECT_EQ(OwnModule(), GetModuleHandleW(nullptr)); }

}  // namespace
