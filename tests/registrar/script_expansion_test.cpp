/*
 * Tests ExpandScriptText, which replaces %name% references in a script text with values from a
 * CReplacementMap and hands back a CoTaskMem string. It also tests the two parts expansion relies
 * on: the map, looked up without case, and CScriptBuffer, which grows by doubling. Expand seeds
 * its out pointer with a non-null value, so every failing case proves the pointer is reset to
 * nullptr.
 */
#include "registrar/script_expansion.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

#include "apply_script.h"
#include "registrar/replacement_map.h"
#include "registrar/script_buffer.h"

namespace {

// These names are 31 and 32 units long; the case table shows the 31-unit name is looked up and the
// 32-unit one fails with E_FAIL.
const wchar_t kName31[] = L"N123456789012345678901234567890";
const wchar_t kName32[] = L"N1234567890123456789012345678901";

struct Expanded {
  HRESULT hr;
  std::wstring text;
};

Expanded Expand(const std::wstring& text, const CReplacementMap& map) {
  wchar_t* out = reinterpret_cast<wchar_t*>(1);
  Expanded result{ExpandScriptText(text.c_str(), map, &out), L""};
  if (SUCCEEDED(result.hr)) {
    result.text = out;
    CoTaskMemFree(out);
  } else {
    EXPECT_EQ(out, nullptr) << "a failed expansion hands out no text";
  }
  return result;
}

class ExpansionTest : public ::testing::Test {
 protected:
  ExpansionTest() {
    map.Add(L"Module", L"C:\\Program Files\\Tessavo1.dll");
    // Tricky's value holds a %Module% reference and braces, to show the value is copied out
    // without being scanned again.
    map.Add(L"Tricky", L"{'%Module%'} }");
    map.Add(kName31, L"thirty-one");
  }
  CReplacementMap map;
};

struct ExpansionCase {
  const char* label;
  std::wstring text;
  HRESULT hr;
  std::wstring expected;
};

TEST_F(ExpansionTest, ExpandsReplacementsAndLeavesEverythingElse) {
  const std::vector<ExpansionCase> cases = {
      {"text without percent signs is unchanged", L"HKLM { k = s 'v' }", S_OK, L"HKLM { k = s 'v' }"},
      {"empty text", L"", S_OK, L""},
      {"two percent signs stand for one", L"100%% sure%%", S_OK, L"100% sure%"},
      {"names ignore case", L"x %module% y", S_OK, L"x C:\\Program Files\\Tessavo1.dll y"},
      {"replacement inside quotes", L"'%MODULE%'", S_OK, L"'C:\\Program Files\\Tessavo1.dll'"},
      {"a value is never scanned again", L"%Tricky%", S_OK, L"{'%Module%'} }"},
      {"a name of 31 units is looked up", std::wstring(L"%") + kName31 + L"%", S_OK, L"thirty-one"},
      {"a name of 32 units", std::wstring(L"%") + kName32 + L"%", E_FAIL, L""},
      {"a percent sign without partner", L"ends in %", DISP_E_EXCEPTION, L""},
      {"an open name", L"%Module", DISP_E_EXCEPTION, L""},
      {"a name not in the map", L"%Missing%", DISP_E_EXCEPTION, L""},
      {"three percent signs leave one without partner", L"%%%", DISP_E_EXCEPTION, L""},
      {"class roots are left to the parser", L"HKCR { } hkcr { } HKEY_CLASSES_ROOT { }", S_OK,
       L"HKCR { } hkcr { } HKEY_CLASSES_ROOT { }"},
  };
  for (const ExpansionCase& c : cases) {
    SCOPED_TRACE(c.label);
    const Expanded result = Expand(c.text, map);
    EXPECT_EQ(result.hr, c.hr);
    EXPECT_EQ(result.text, c.expected);
  }
}

TEST_F(ExpansionTest, OutputGrowsPastItsFirstAllocation) {
  // Short texts start with 1000 units; this one needs several doublings.
  std::wstring text, expected;
  for (int i = 0; i < 200; ++i) {
    text += L"%Module%;";
    expected += L"C:\\Program Files\\Tessavo1.dll;";
  }
  const Expanded result = Expand(text, map);
  EXPECT_EQ(result.hr, S_OK);
  EXPECT_EQ(result.text, expected);
  // 200 copies of a 9-unit reference give 1800 units of input and 6000 of output, more than twice
  // the input.
  EXPECT_GT(expected.size(), 2 * text.size()) << "the output outgrows its first allocation";
}

// A null text or a null out pointer fails with E_POINTER; when out is given, it is still cleared.
TEST_F(ExpansionTest, MissingTextOrOutIsAPointerError) {
  wchar_t* out = reinterpret_cast<wchar_t*>(1);
  EXPECT_EQ(ExpandScriptText(nullptr, map, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ExpandScriptText(L"HKCU { }", map, nullptr), E_POINTER);
}

TEST(ReplacementMap, TheFirstPairWithANameWinsWhateverTheCase) {
  CReplacementMap map;
  EXPECT_TRUE(map.Add(L"Module", L"first"));
  EXPECT_TRUE(map.Add(L"MODULE", L"second"));
  EXPECT_EQ(map.count(), 2);
  // Lookup ignores case and returns the first value added under that name; a prefix of a name does
  // not match.
  EXPECT_STREQ(map.Lookup(L"module"), L"first");
  EXPECT_EQ(map.Lookup(L"Modul"), nullptr);
}

TEST(ReplacementMap, NullTextsAddNothing) {
  CReplacementMap map;
  EXPECT_FALSE(map.Add(nullptr, L"value"));
  EXPECT_FALSE(map.Add(L"name", nullptr));
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.Lookup(L"name"), nullptr);
}

TEST(ReplacementMap, ClearForgetsEveryPairAndTheMapCanBeFilledAgain) {
  CReplacementMap map;
  map.Add(L"A", L"1");
  map.Add(L"B", L"2");
  map.Clear();
  EXPECT_EQ(map.count(), 0);
  EXPECT_EQ(map.Lookup(L"A"), nullptr);
  EXPECT_TRUE(map.Add(L"A", L"3"));
  EXPECT_STREQ(map.Lookup(L"a"), L"3");
}

TEST(ReplacementMap, KeepsItsOwnCopies) {
  CReplacementMap map;
  wchar_t name[] = L"Name";
  wchar_t value[] = L"value";
  map.Add(name, value);
  // Changing the caller's arrays after Add leaves the stored pair intact.
  name[0] = L'X';
  value[0] = L'X';
  EXPECT_STREQ(map.Lookup(L"name"), L"value");
}

TEST(ScriptBuffer, KeepsEveryUnitWhileDoubling) {
  CScriptBuffer buffer;
  // Starting at one unit forces many doublings across the 300 appends.
  ASSERT_TRUE(buffer.Allocate(1));
  std::wstring expected;
  for (int i = 0; i < 300; ++i) {
    // Pieces run from 0 to 16 units, empty ones included.
    const std::wstring piece(static_cast<std::size_t>(i % 17), static_cast<wchar_t>(L'a' + i % 26));
    ASSERT_TRUE(buffer.Append(piece.c_str()));
    expected += piece;
    ASSERT_GT(buffer.capacity(), buffer.length());
  }
  EXPECT_EQ(std::wstring(buffer.text()), expected);
  EXPECT_FALSE(buffer.Append(nullptr));

  // Detach hands the text to the caller, who frees it with CoTaskMemFree; the buffer is left with
  // no text.
  wchar_t* text = buffer.Detach();
  EXPECT_EQ(std::wstring(text), expected);
  EXPECT_EQ(buffer.text(), nullptr);
  CoTaskMemFree(text);
}

}  // namespace
