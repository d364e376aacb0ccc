// Seeded, bounded generators of malformed and mutated input: every run must
// end in one of the engine's result codes and touch nothing outside its
// scratch key.
#include <gtest/gtest.h>
#include <objbase.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "apply_script.h"
#include "registrar/script_expansion.h"
#include "registry_dump.h"
#include "scratch_key.h"
#include "seeded_random.h"

namespace {

using registrar_testing::DumpTree;
using registrar_testing::kPerUser;
using registrar_testing::Register;
using registrar_testing::ScratchKey;
using registrar_testing::Unregister;
using registrar_testing::WrapInKeys;

// The counts and the 12-second budget bound each loop, whichever is reached first.
constexpr std::uint32_t kSeed = 0x7E55A01u;
constexpr int kMaxScripts = 2000;
constexpr int kMaxTexts = 4000;
constexpr auto kTimeBudget = std::chrono::seconds(12);

// Accepts success, DISP_E_EXCEPTION, E_FAIL, E_OUTOFMEMORY and any failing code from the Win32
// facility, such as errors passed up from registry calls.
bool IsEngineResult(HRESULT hr) {
  return hr == S_OK || hr == DISP_E_EXCEPTION || hr == E_FAIL || hr == E_OUTOFMEMORY ||
         (FAILED(hr) && HRESULT_FACILITY(hr) == FACILITY_WIN32);
}

class Generator : public testing_support::SeededRandom {
 public:
  explicit Generator(std::uint32_t seed) : SeededRandom(seed) {}

  // A well-formed block body, then up to three mutations of its tokens or text.
  std::wstring MutatedBody() {
    std::vector<std::wstring> tokens;
    // Entries builds a well-formed token list first, so every mutation starts from valid
    // structure.
    Entries(tokens, 0);
    const int mutations = Below(4);
    // The empty check keeps MutateTokens from picking a position in an empty list.
    for (int i = 0; i < mutations && !tokens.empty(); ++i) MutateTokens(tokens);
    std::wstring text;
    for (const std::wstring& token : tokens) text += Render(token) + Pick(kSeparators);
    // Sometimes the text is cut at a random length, leaving blocks or quotes open.
    if (OneIn(4)) text.resize(static_cast<std::size_t>(Below(static_cast<int>(text.size()) + 1)));
    if (OneIn(4)) InsertJunk(text);
    return text;
  }

  // Text for the expansion pass alone: percent signs, quotes, braces, root names.
  std::wstring ExpansionText() {
    static const std::vector<std::wstring> plain = {L"'", L"''", L"{", L"}", L"HKCR", L"hkcr", L"HKLM", L" ",
                                                    L"\r\n", L"x", L"HKC"};
    static const std::vector<std::wstring> percent = {L"%", L"%%", L"%A%", L"%b%", L"%Missing%",
                                                      L"%" + std::wstring(32, L'n') + L"%"};
    const bool withPercent = OneIn(2);
    std::wstring text;
    const int count = Below(30);
    // When withPercent is false only plain pieces are used, so the text has no percent sign and
    // must expand to itself.
    for (int i = 0; i < count; ++i) text += withPercent && OneIn(3) ? Pick(percent) : Pick(plain);
    return text;
  }

 private:
  // Each entry is either a Val value with an assignment or a key with optional flags, an optional
  // assignment and an optional nested block; no block is opened at depth 3, so braces nest at most
  // three levels below the body.
  void Entries(std::vector<std::wstring>& tokens, int depth) {
    const int count = Below(4);
    for (int i = 0; i < count; ++i) {
      if (OneIn(3)) {
        if (OneIn(4)) tokens.push_back(L"NoRemove");
        tokens.insert(tokens.end(), {L"Val", Pick(kNames)});
        Assignment(tokens);
        continue;
      }
      if (OneIn(4)) tokens.push_back(OneIn(2) ? L"ForceRemove" : L"Delete");
      if (OneIn(4)) tokens.push_back(L"NoRemove");
      tokens.push_back(Pick(kNames));
      if (OneIn(2)) Assignment(tokens);
      if (depth < 3 && OneIn(2)) {
        tokens.push_back(L"{");
        Entries(tokens, depth + 1);
        tokens.push_back(L"}");
      }
    }
  }

  void Assignment(std::vector<std::wstring>& tokens) {
    // The value pairs mix valid and broken data for each type letter, including an unknown type q
    // and a doubled percent sign.
    static const std::vector<std::vector<std::wstring>> values = {
        {L"s", L"text"}, {L"s", L""},       {L"s", L"it's {odd}"}, {L"d", L"4096"},   {L"d", L"4294967295"},
        {L"d", L"12x"},  {L"b", L"0aFf"},   {L"b", L"abc"},        {L"m", L"a\\0b"},  {L"M", L"\\0"},
        {L"q", L"1"},    {L"S", L"100%%"},
    };
    tokens.push_back(L"=");
    const std::vector<std::wstring>& value = Pick(values);
    tokens.insert(tokens.end(), value.begin(), value.end());
  }

  void MutateTokens(std::vector<std::wstring>& tokens) {
    const std::size_t at = static_cast<std::size_t>(Below(static_cast<int>(tokens.size())));
    // The four mutations delete a token, duplicate it, replace it with a vocabulary token, or swap
    // it with the next one; a swap at the last token does nothing.
    switch (Below(4)) {
      case 0:
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 1:
        tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at), tokens[at]);
        break;
      case 2:
        tokens[at] = Pick(kVocabulary);
        break;
      default:
        if (at + 1 < tokens.size()) std::swap(tokens[at], tokens[at + 1]);
        break;
    }
  }

  void InsertJunk(std::wstring& text) {
    static const std::wstring junk = L"'{}=%\\ \t\r\nabSDBM0\v\f\x00e9\x4e2d";
    const std::size_t at = static_cast<std::size_t>(Below(static_cast<int>(text.size()) + 1));
    std::wstring piece;
    // Between 1 and 4 junk units go in at one position, which may be the very end of the text.
    for (int i = Below(4) + 1; i > 0; --i) piece += junk[static_cast<std::size_t>(Below(static_cast<int>(junk.size())))];
    text.insert(at, piece);
  }

  // Quoted whenever the parser would otherwise split or unquote the text.
  static std::wstring Render(const std::wstring& token) {
    // A token with no blank, line break or quote goes out bare; any other, the empty token
    // included, is quoted with its inner quotes doubled, so it's becomes 'it''s'.
    if (!token.empty() && token.find_first_of(L" \t\r\n'") == std::wstring::npos) return token;
    std::wstring quoted = L"'";
    for (wchar_t c : token) quoted += c == L'\'' ? std::wstring(L"''") : std::wstring(1, c);
    return quoted + L"'";
  }

  const std::vector<std::wstring> kNames = {L"Alpha", L"beta", L"Gamma Delta", L"CLSID", L"x{y}", L"Val2",
                                            L"Software", L"'quoted'"};
  // These are the tokens the mutation swaps in, including one of 4095 units and one of 300 units.
  const std::vector<std::wstring> kVocabulary = {
      L"{",   L"}",    L"=",      L"Val",    L"NoRemove", L"ForceRemove", L"Delete",       L"HKCU",
      L"s",   L"d",    L"b",      L"m",      L"a\\b",     L"",            L"}{",           L"{x",
      L"%%",  L"%A%",  L"Alpha",  L"4096",   std::wstring(4095, L'L'),    std::wstring(300, L'n')};
  const std::vector<std::wstring> kSeparators = {L" ", L"\r\n", L"\t", L"\n  "};
};

// Enough keys between the scratch key and the body that no run of closing
// braces in the body can climb out of the scratch key.
std::wstring PaddedBody(const std::wstring& body) {
  // A body with two closing braces gets three Pad blocks around it, one more than its closers.
  const std::size_t closers = static_cast<std::size_t>(std::count(body.begin(), body.end(), L'}'));
  std::wstring text;
  for (std::size_t i = 0; i <= closers; ++i) text += L"Pad {\r\n";
  text += body + L"\r\n";
  for (std::size_t i = 0; i <= closers; ++i) text += L"}\r\n";
  return text;
}

// Every other script is run per user as a class-root script, which the
// parser moves below HKCU\Software\Classes.
TEST(ScriptFuzz, MutatedScriptsEndInAResultCodeAndStayInTheirScratchKey) {
  ScratchKey machineStyle;
  ScratchKey perUserStyle(HKEY_CURRENT_USER, L"Software\\Classes\\TessavoTests");
  // Both scratch keys are left out of the whole-HKCU dumps, since the runs write inside them.
  const std::vector<std::wstring> skip = {machineStyle.path(), perUserStyle.path()};
  const std::wstring before = DumpTree(HKEY_CURRENT_USER, L"", skip);
  ASSERT_FALSE(before.empty());
  // The class-root view below the per-user base is recorded, so each run can be checked to leave
  // it as it was.
  const std::wstring classesBefore = DumpTree(HKEY_CLASSES_ROOT, L"TessavoTests");

  Generator generate(kSeed);
  const auto start = std::chrono::steady_clock::now();
  int runs = 0, applied = 0, removed = 0;
  for (; runs < kMaxScripts && std::chrono::steady_clock::now() - start < kTimeBudget; ++runs) {
    const bool perUser = runs % 2 == 1;
    const RegistrationScope scope = perUser ? kPerUser : RegistrationScope{};
    const std::wstring body = PaddedBody(generate.MutatedBody());
    // Per-user runs reach perUserStyle's leaf through the HKCR root name; the others use
    // machineStyle's own script.
    const std::wstring script = perUser ? WrapInKeys(L"HKCR", L"TessavoTests\\" + perUserStyle.leaf(), body)
                                        : machineStyle.Script(body);
    // The script is attached to every failure, so a failing case can be read back.
    SCOPED_TRACE(testing::PrintToString(script));
    const HRESULT registered = Register(script, scope);
    EXPECT_TRUE(IsEngineResult(registered)) << std::hex << registered;
    const HRESULT unregistered = Unregister(script, scope);
    EXPECT_TRUE(IsEngineResult(unregistered)) << std::hex << unregistered;
    applied += registered == S_OK;
    removed += unregistered == S_OK;
    // With each leaf skipped, both bases must hold nothing else, so any write that climbed out of
    // a scratch key fails here.
    ASSERT_EQ(DumpTree(HKEY_CURRENT_USER, L"Software\\TessavoTests", {machineStyle.leaf()}), L"[]\n");
    ASSERT_EQ(DumpTree(HKEY_CURRENT_USER, L"Software\\Classes\\TessavoTests", {perUserStyle.leaf()}), L"[]\n");
    ASSERT_EQ(DumpTree(HKEY_CLASSES_ROOT, L"TessavoTests"), classesBefore);
    // Emptying both keys gives the next run the same starting point, whatever the last run left
    // behind.
    machineStyle.Empty();
    perUserStyle.Empty();
    // A failed EXPECT stops the loop as well, so one bad case does not flood the output.
    if (HasFailure()) break;
  }
  // The final whole-HKCU comparison catches writes anywhere outside the two scratch keys.
  EXPECT_EQ(DumpTree(HKEY_CURRENT_USER, L"", skip), before);
  std::printf("seed %#x: %d scripts, %d registered, %d unregistered\n", kSeed, runs, applied, removed);
}

TEST(ScriptFuzz, ExpansionOfArbitraryTextEndsInAResultCode) {
  CReplacementMap map;
  // A's value refers to A itself and B's is empty, so a self-reference and an empty value both get
  // exercised.
  map.Add(L"A", L"{'%A%'}");
  map.Add(L"B", L"");

  Generator generate(kSeed + 1);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kMaxTexts && std::chrono::steady_clock::now() - start < kTimeBudget; ++i) {
    const std::wstring text = generate.ExpansionText();
    SCOPED_TRACE(testing::PrintToString(text));
    wchar_t* out = reinterpret_cast<wchar_t*>(1);
    const HRESULT hr = ExpandScriptText(text.c_str(), map, &out);
    // Expansion alone may only succeed or fail with DISP_E_EXCEPTION or E_FAIL, and a failure must
    // leave out null.
    ASSERT_TRUE(hr == S_OK || hr == DISP_E_EXCEPTION || hr == E_FAIL) << std::hex << hr;
    if (FAILED(hr)) {
      ASSERT_EQ(out, nullptr);
      continue;
    }
    std::wstring expanded(out);
    CoTaskMemFree(out);
    if (text.find(L'%') != std::wstring::npos) continue;
    // Without replacements the text comes back as it was.
    ASSERT_EQ(expanded, text);
  }
}

}  // namespace
