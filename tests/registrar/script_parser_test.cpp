/*
 * Tests the registry-script parser end to end: each test builds a script, usually around a
 * ScratchKey's path with scratch.Script or WrapInKeys, applies it with Register or Unregister, and
 * compares the returned HRESULT and an exact dump of the affected subtree. In a dump each key is a
 * bracketed path relative to the scratch key, "[]" being the scratch key itself, followed by its
 * values as name=type:data lines with "@" for the default value. Failing scripts are checked both
 * for their code and for leaving the subtree as it was, so most malformed cases also test
 * rollback. Empty resets the subtree between cases in one test.
 */
#include "registrar/script_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply_script.h"
#include "base/result_codes.h"
#include "registry_dump.h"
#include "scratch_key.h"

namespace {

using registrar_testing::DumpTree;
using registrar_testing::KeyExists;
using registrar_testing::kPerUser;
using registrar_testing::Register;
using registrar_testing::ScratchKey;
using registrar_testing::Unregister;
using registrar_testing::WrapInKeys;

// ---- Whole scripts -----------------------------------------------------------

TEST(ScriptParser, EmptyAndBlankScriptsSucceed) {
  // Neither text holds a root block, so there is nothing to apply in either direction and both
  // calls must return S_OK.
  for (const wchar_t* text : {L"", L" \t\r\n  \r\n"}) {
    EXPECT_EQ(Register(text), S_OK);
    EXPECT_EQ(Unregister(text), S_OK);
  }
}

TEST(ScriptParser, OnlyTabLineFeedReturnAndSpaceAreBlanks) {
  ScratchKey scratch;
  EXPECT_EQ(Register(L"\v"), DISP_E_EXCEPTION);  // read as a root name
  // Tab, CR and LF separate tokens anywhere, even around "=" and between the type letter and its
  // text, while the form feed is not a blank and stays inside the key name Form\fFeed.
  EXPECT_EQ(Register(scratch.Script(L"\tKey\r\n=\ns\r'v'\nForm\fFeed = s y")), S_OK);
  // Keys are listed in name order, not script order, so Form\fFeed comes before Key.
  EXPECT_EQ(scratch.Dump(), L"[]\n[Form\fFeed]\n@=sz:y\n[Key]\n@=sz:v\n");
}

TEST(ScriptParser, RegistrationWritesExactlyTheDescribedKeysAndValues) {
  ScratchKey scratch;
  // One body uses every entry kind: a key with a default value and a child, NoRemove and
  // ForceRemove keys, a key with no value (Programmable), val entries of each type letter, a
  // quoted value name with a blank, a doubled quote inside quoted text, an empty string, and a val
  // at the scratch-key level itself.
  const std::wstring body =
      L"Tessavo1.TessavoCtrl.1 = s 'TessavoCtrl Class'\r\n"
      L"{\r\n\tCLSID = s '{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}'\r\n}\r\n"
      L"NoRemove CLSID\r\n{\r\n"
      L"\tForceRemove {6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01} = s 'TessavoCtrl Class'\r\n\t{\r\n"
      L"\t\tProgID = s 'Tessavo1.TessavoCtrl.1'\r\n"
      L"\t\tForceRemove Programmable\r\n"
      L"\t\tInprocServer32 = s 'C:\\Tessavo\\Tessavo1.dll'\r\n\t\t{\r\n"
      L"\t\t\tval ThreadingModel = s 'Apartment'\r\n\t\t}\r\n"
      L"\t}\r\n}\r\n"
      L"Types\r\n{\r\n"
      L"\tval Count = d 4096\r\n"
      L"\tval Bytes = b 0aFf\r\n"
      L"\tval List = m 'a\\0b'\r\n"
      L"\tval 'Spaced name' = s 'it''s'\r\n"
      L"\tval Empty = s ''\r\n"
      L"}\r\n"
      L"val AtTheTop = s here\r\n";
  // ASSERT, because the unregistration below is only meaningful after a whole registration.
  ASSERT_EQ(Register(scratch.Script(body)), S_OK);
  // The s, d, b and m letters come back as sz, dword in decimal, hex in lower-case digits and
  // multi; in the multi dump each null unit appears as |, so 'a\\0b' stored as a, b and the
  // closing empty string reads a|b||.
  EXPECT_EQ(scratch.Dump(),
            L"[]\n"
            L"AtTheTop=sz:here\n"
            L"[CLSID]\n"
            L"[CLSID\\{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}]\n"
            L"@=sz:TessavoCtrl Class\n"
            L"[CLSID\\{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}\\InprocServer32]\n"
            L"@=sz:C:\\Tessavo\\Tessavo1.dll\n"
            L"ThreadingModel=sz:Apartment\n"
            L"[CLSID\\{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}\\ProgID]\n"
            L"@=sz:Tessavo1.TessavoCtrl.1\n"
            L"[CLSID\\{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}\\Programmable]\n"
            L"[Tessavo1.TessavoCtrl.1]\n"
            L"@=sz:TessavoCtrl Class\n"
            L"[Tessavo1.TessavoCtrl.1\\CLSID]\n"
            L"@=sz:{6D1F0A1E-3C52-4B8A-9E55-0A6B2D4C7E01}\n"
            L"[Types]\n"
            L"Bytes=hex:0aff\n"
            L"Count=dword:4096\n"
            L"Empty=sz:\n"
            L"List=multi:a|b||\n"
            L"Spaced name=sz:it's\n");

  ASSERT_EQ(Unregister(scratch.Script(body)), S_OK);
  // Every key and value without NoRemove goes, the ForceRemove class key and the top-level
  // AtTheTop included; only the NoRemove CLSID key stays, now empty.
  EXPECT_EQ(scratch.Dump(), L"[]\n[CLSID]\n");
}

TEST(ScriptParser, RootNamesReachTheirRoots) {
  struct RootCase {
    const wchar_t* name;
    HKEY root;
    const wchar_t* base;
  };
  // Each root is paired with a base path the test can write under it; short and long spellings, in
  // any letter case, must reach the same root.
  const RootCase cases[] = {
      {L"HKCU", HKEY_CURRENT_USER, L"Software\\TessavoTests"},
      {L"hkey_current_user", HKEY_CURRENT_USER, L"Software\\TessavoTests"},
      {L"HKLM", HKEY_LOCAL_MACHINE, L"Software\\TessavoTests"},
      {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, L"Software\\TessavoTests"},
      {L"HKCR", HKEY_CLASSES_ROOT, L"TessavoTests"},
      {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, L"TessavoTests"},
      {L"HKU", HKEY_USERS, L".DEFAULT\\Software\\TessavoTests"},
      {L"Hkey_Users", HKEY_USERS, L".DEFAULT\\Software\\TessavoTests"},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
    ScratchKey scratch(c.root, c.base, c.name);
    EXPECT_EQ(Register(scratch.Script(L"Made = d 1")), S_OK);
    // A key entry with a value and no block creates the key with that default; unregistering the
    // same text removes it and leaves only the scratch key.
    EXPECT_EQ(scratch.Dump(), L"[]\n[Made]\n@=dword:1\n");
    EXPECT_EQ(Unregister(scratch.Script(L"Made = d 1")), S_OK);
    EXPECT_EQ(scratch.Dump(), L"[]\n");
  }
}

TEST(ScriptParser, EveryRootNameTakesAnEmptyBlock) {
  // Every root name the parser accepts, the performance-data, dynamic-data and current-config ones
  // and a lower-case spelling included, must take an empty block in both directions.
  for (const wchar_t* name : {L"HKCR", L"HKCU", L"HKLM", L"HKU", L"HKPD", L"HKDD", L"HKCC", L"HKEY_CLASSES_ROOT",
                              L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE", L"HKEY_USERS", L"HKEY_PERFORMANCE_DATA",
                              L"HKEY_DYN_DATA", L"HKEY_CURRENT_CONFIG", L"hkcc"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    EXPECT_EQ(Register(std::wstring(name) + L" { }"), S_OK);
    // Registration gets the braces on one line and unregistration on separate lines, so both
    // layouts are read.
    EXPECT_EQ(Unregister(std::wstring(name) + L"\r\n{\r\n}\r\n"), S_OK);
  }
}

// ---- Values and tokens --------------------------------------------------------

TEST(ScriptParser, ValueTextsAreEncodedByTheirTypeLetter) {
  struct ValueCase {
    std::wstring assignment;
    HRESULT hr;
    std::wstring stored;  // the dump line, empty when nothing may be written
  };
  // 4094 units is the longest token the parser takes, so an unquoted text of exactly that length
  // must still be stored whole.
  const std::wstring longText(4094, L'x');
  // d takes only unsigned decimal digits up to 4294967295, leading zeros allowed; a sign, a hex
  // prefix, a trailing letter, an empty or a spaced text fails the parse. b packs pairs of hex
  // digits, where a pair that is not hex still yields a byte (zz gives 00) and an odd digit count
  // gives E_FAIL, not a parse error. In m text a second \0 in a row ends the stored list, so b is
  // dropped. Unknown and two-letter type letters fail.
  const std::vector<ValueCase> cases = {
      {L"s 'two words'", S_OK, L"v=sz:two words"},
      {L"S plain", S_OK, L"v=sz:plain"},
      {L"s " + longText, S_OK, L"v=sz:" + longText},
      {L"d 4096", S_OK, L"v=dword:4096"},
      {L"D 0", S_OK, L"v=dword:0"},
      {L"d 004294967295", S_OK, L"v=dword:4294967295"},
      {L"d 4294967296", DISP_E_EXCEPTION, L""},
      {L"d -1", DISP_E_EXCEPTION, L""},
      {L"d +7", DISP_E_EXCEPTION, L""},
      {L"d 0x10", DISP_E_EXCEPTION, L""},
      {L"d 12a", DISP_E_EXCEPTION, L""},
      {L"d ''", DISP_E_EXCEPTION, L""},
      {L"d '1 2'", DISP_E_EXCEPTION, L""},
      {L"b 0aFf", S_OK, L"v=hex:0aff"},
      {L"B zz", S_OK, L"v=hex:00"},
      {L"b ''", S_OK, L"v=hex:"},
      {L"b abc", E_FAIL, L""},
      {L"m 'a\\0b'", S_OK, L"v=multi:a|b||"},
      {L"M one", S_OK, L"v=multi:one||"},
      {L"m 'a\\0\\0b'", S_OK, L"v=multi:a||"},
      {L"m ''", S_OK, L"v=multi:|"},
      {L"x 1", DISP_E_EXCEPTION, L""},
      {L"ss 1", DISP_E_EXCEPTION, L""},
  };
  ScratchKey scratch;
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.assignment.substr(0, 40)));
    // Each case writes a single value named v directly below the scratch key.
    EXPECT_EQ(Register(scratch.Script(L"Val v = " + c.assignment)), c.hr);
    // An empty expected line means the failed case must leave the scratch key without any value.
    EXPECT_EQ(scratch.Dump(), c.stored.empty() ? L"[]\n" : L"[]\n" + c.stored + L"\n");
    // Emptying between cases keeps one case's value out of the next case's dump.
    scratch.Empty();
  }
}

TEST(ScriptParser, TokensHoldAtMost4094Units) {
  ScratchKey scratch;
  // Exactly 4094 quoted units fit; Empty removes the value so the failing cases below can be
  // checked against an empty dump.
  EXPECT_EQ(Register(scratch.Script(L"Val v = s '" + std::wstring(4094, L'q') + L"'")), S_OK);
  scratch.Empty();
  // One unit over the limit fails whether the text is quoted here or bare on the next line.
  EXPECT_EQ(Register(scratch.Script(L"Val v = s '" + std::wstring(4095, L'q') + L"'")), DISP_E_EXCEPTION);
  EXPECT_EQ(Register(scratch.Script(L"Val v = s " + std::wstring(4095, L'q'))), DISP_E_EXCEPTION);
  // A value name over the limit fails the same way as a value text.
  EXPECT_EQ(Register(scratch.Script(L"Val " + std::wstring(5000, L'n') + L" = s x")), DISP_E_EXCEPTION);
  // 9000 units with no blank form one over-long token where a root name is expected.
  EXPECT_EQ(Register(scratch.Script(std::wstring(9000, L'k'))), DISP_E_EXCEPTION);
  // None of the failing scripts may leave anything written.
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST(ScriptParser, QuotesProtectBlanksButNotWords) {
  ScratchKey scratch;
  // A quoted "Val" is still the keyword; the next token may follow a closing quote directly.
  EXPECT_EQ(Register(scratch.Script(L"'Val' 'a b'= s 'x''y' 'Key Name' = s ''''")), S_OK);
  // The value name keeps its blank, x''y folds to x'y, '''' folds to a single quote, and Key Name
  // becomes a key because no Val comes before it.
  EXPECT_EQ(scratch.Dump(), L"[]\na b=sz:x'y\n[Key Name]\n@=sz:'\n");
}

TEST(ScriptParser, KeywordsIgnoreCase) {
  ScratchKey scratch;
  // The existing child Old shows that FORCEREMOVE in upper case still clears the subtree before
  // New is made.
  scratch.AddKey(L"Forced\\Old");
  ASSERT_EQ(Register(scratch.Script(L"noremove Kept { VAL v = s x } FORCEREMOVE Forced { New }")), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Forced]\n[Forced\\New]\n[Kept]\nv=sz:x\n");
  ASSERT_EQ(Unregister(scratch.Script(L"noremove Kept { VAL v = s x } FORCEREMOVE Forced { New }")), S_OK);
  // Forced and its child go, Kept stays because the lower-case noremove still counts, and its
  // value v goes because the VAL entry has no NoRemove.
  EXPECT_EQ(scratch.Dump(), L"[]\n[Kept]\n");
}

// ---- Malformed scripts -----------------------------------------------------------

TEST(ScriptParser, MalformedScriptsFailAndAreRolledBack) {
  struct BadCase {
    const char* label;
    std::wstring body;
    HRESULT hr;
  };
  // Each body starts with Made where possible, so a key created before the fault is reached must
  // be gone again for the dump check to pass.
  const std::vector<BadCase> cases = {
      {"backslash in a key name", L"Made { } 'a\\b'", DISP_E_EXCEPTION},
      {"backslash after ForceRemove", L"Made ForceRemove a\\b", DISP_E_EXCEPTION},
      {"value entry without assignment", L"Made Val v s 'x'", DISP_E_EXCEPTION},
      {"unknown type letter", L"Made = q 'x'", DISP_E_EXCEPTION},
      {"default value without text", L"Made = s", DISP_E_EXCEPTION},
      {"quoted text left open", L"Val v = s 'open", DISP_E_EXCEPTION},
      {"block left open", L"Made {", DISP_E_EXCEPTION},
      {"odd number of binary digits", L"Made Val v = b abc", E_FAIL},
      {"D value that is not a decimal number", L"Made Val v = d 1e3", DISP_E_EXCEPTION},
      {"block after a value entry", L"Made Val v = s x { Sub }", DISP_E_EXCEPTION},
      {"block after a Delete entry", L"Made Delete Gone { Sub }", DISP_E_EXCEPTION},
      {"empty key name", L"Made ''", DISP_E_EXCEPTION},
      {"empty key name after ForceRemove", L"Made ForceRemove '' { }", DISP_E_EXCEPTION},
  };
  ScratchKey scratch;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case must fail with its own code, E_FAIL only for the odd digit count, and leave
    // nothing below the scratch key.
    EXPECT_EQ(Register(scratch.Script(c.body)), c.hr);
    EXPECT_EQ(scratch.Dump(), L"[]\n");
    scratch.Empty();
  }
}

TEST(ScriptParser, MalformedRootsFail) {
  // Root-level faults: an unknown root name, a root with no block, a stray closing brace, a key
  // entry between root and block, a block with no root, and text after the last block.
  for (const wchar_t* text : {L"HKXX { }", L"HKCU", L"HKCU }", L"HKCU Made { }", L"{ }", L"HKCU { } junk"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    EXPECT_EQ(Register(text), DISP_E_EXCEPTION);
    EXPECT_EQ(Unregister(text), DISP_E_EXCEPTION);
  }
}

TEST(ScriptParser, UnregistrationRefusesWhatRegistrationRefuses) {
  ScratchKey scratch;
  scratch.AddKey(L"Holder\\Sub");
  scratch.AddKey(L"Lone");
  // Each body carries a fault that registration also rejects: a backslash in a key name, an empty
  // key name, a val without "=", or a block after a value.
  for (const wchar_t* body : {L"NoRemove Holder { 'Sub\\x' }", L"Lone { } 'Lone\\x'", L"NoRemove Holder { '' }",
                              L"NoRemove Lone { Val v s x }", L"NoRemove Lone { Val v = s x { } }"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(body)));
    EXPECT_EQ(Unregister(scratch.Script(body)), DISP_E_EXCEPTION);
  }
  EXPECT_EQ(scratch.Dump(), L"[]\n[Holder]\n[Holder\\Sub]\n");  // "Lone" went before the bad name
}

// An empty name opens the enclosing key itself; deleting "it" would delete
// the enclosing key, which the script marks to stay.
TEST(ScriptParser, AnEmptyKeyNameNeverTakesTheEnclosingKey) {
  ScratchKey scratch;
  scratch.AddKey(L"Holder");
  scratch.AddKey(L"Tree\\Branch");
  EXPECT_EQ(Unregister(scratch.Script(L"NoRemove Holder { '' }")), DISP_E_EXCEPTION);
  EXPECT_EQ(Register(scratch.Script(L"NoRemove Tree { ForceRemove '' }")), DISP_E_EXCEPTION);
  EXPECT_EQ(Register(scratch.Script(L"NoRemove Tree { Delete '' }")), DISP_E_EXCEPTION);
  // Both directions are refused before any deletion, so Holder, Tree and Branch all survive.
  EXPECT_EQ(scratch.Dump(), L"[]\n[Holder]\n[Tree]\n[Tree\\Branch]\n");
}

// Below a key that is absent nothing is touched, but the text is still read:
// a fault there must not let the rest of the block be read at the wrong level.
TEST(ScriptParser, AFaultBelowAMissingKeyFailsTheUnregistration) {
  ScratchKey scratch;
  scratch.AddKey(L"Victim");
  // Missing is absent, so its block is only read; if the Val fault were skipped, Victim would be
  // taken as a key entry at the scratch level and removed.
  EXPECT_EQ(Unregister(scratch.Script(L"Missing { Val v 'no assignment' Victim }")), DISP_E_EXCEPTION);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Victim]\n");
}

TEST(ScriptParser, NestingBeyondTheRegistryDepthFailsCleanly) {
  ScratchKey scratch;
  // Builds levels nested k blocks; for example levels 2 gives "k {\nk {\n}\n}\n".
  const auto nested = [](int levels) {
    std::wstring text;
    for (int i = 0; i < levels; ++i) text += L"k {\n";
    for (int i = 0; i < levels; ++i) text += L"}\n";
    return text;
  };
  // The scratch key's own path takes four levels.
  EXPECT_EQ(Unregister(scratch.Script(L"Missing { " + nested(CRegScriptParser::kMaxBlockDepth - 5) + L"}")), S_OK);
  // Five levels over the limit must fail rather than descend further.
  EXPECT_EQ(Unregister(scratch.Script(L"Missing { " + nested(CRegScriptParser::kMaxBlockDepth) + L"}")),
            DISP_E_EXCEPTION);
  // A far deeper text, here with no root around it, must also come back as a parse failure rather
  // than end the process.
  EXPECT_EQ(Unregister(scratch.Script(nested(200000))), DISP_E_EXCEPTION);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

// ---- Registration rules ----------------------------------------------------------

TEST(ScriptParser, ForceRemoveReplacesTheWholeSubtree) {
  ScratchKey scratch;
  scratch.AddKey(L"Forced\\Old\\Deeper");
  scratch.AddText(L"Forced", L"stale", L"x");
  scratch.AddText(L"Forced", L"", L"old default");
  // The stale value, the old default and the Old\\Deeper subtree all go; only the new default and
  // Fresh remain.
  ASSERT_EQ(Register(scratch.Script(L"ForceRemove Forced = s new { Fresh }")), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Forced]\n@=sz:new\n[Forced\\Fresh]\n");
}

TEST(ScriptParser, ForceRemoveAndDeleteSpareProtectedNames) {
  // Names ForceRemove and Delete must not remove; the lower-case clsid shows the match ignores
  // case.
  const wchar_t* const names[] = {L"AppID", L"CLSID",    L"Component Categories", L"FileType",
                                  L"Interface", L"Hardware", L"Mime", L"SAM", L"SECURITY",
                                  L"SYSTEM", L"Software", L"TypeLib", L"clsid"};
  ScratchKey scratch;
  for (const wchar_t* name : names) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    scratch.AddKey(std::wstring(name) + L"\\Keep");
    const std::wstring quoted = L"'" + std::wstring(name) + L"'";
    // ForceRemove on a protected name still creates New without clearing Keep, and the Delete of
    // the same name that follows removes neither.
    ASSERT_EQ(Register(scratch.Script(L"ForceRemove " + quoted + L" { New } Delete " + quoted)), S_OK);
    EXPECT_TRUE(KeyExists(scratch.root(), scratch.path() + L"\\" + name + L"\\Keep"));
    EXPECT_TRUE(KeyExists(scratch.root(), scratch.path() + L"\\" + name + L"\\New"));
    scratch.Empty();
  }
}

TEST(ScriptParser, DeleteRemovesTheSubtreeAndCreatesNothing) {
  ScratchKey scratch;
  scratch.AddKey(L"Gone\\Below");
  scratch.AddText(L"Gone", L"v", L"x");
  // Delete removes Gone with its child and value and ignores the value text after it; deleting the
  // absent NeverThere succeeds without creating it; Kept is an ordinary key entry.
  ASSERT_EQ(Register(scratch.Script(L"Delete Gone = s 'ignored' Delete NeverThere Kept")), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Kept]\n");
}

TEST(ScriptParser, ARegistryFailureComesBackAsItsStatus) {
  ScratchKey scratch;
  // 300 units is over the registry's key-name limit, so the probe create below fails and its
  // status is what the parser must return.
  const std::wstring tooLong(300, L'n');
  HKEY probe = nullptr;
  const LONG status =
      RegCreateKeyExW(scratch.handle(), tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &probe, nullptr);
  if (status == ERROR_SUCCESS) RegCloseKey(probe);
  ASSERT_NE(status, ERROR_SUCCESS);
  // Before is created first, so the empty dump shows it was removed again when the long name
  // failed.
  EXPECT_EQ(Register(scratch.Script(L"Before " + tooLong)), HResultFromStatus(status));
  EXPECT_EQ(scratch.Dump(), L"[]\n");

  // Unregistering copies the name into its 260-unit buffer before the open fails.
  scratch.AddKey(L"Kept");
  // The failing open must end the call before the trailing Kept entry is unregistered.
  EXPECT_EQ(Unregister(scratch.Script(tooLong + L" { Kept } Kept")), HResultFromStatus(status));
  EXPECT_EQ(scratch.Dump(), L"[]\n[Kept]\n");
}

// ---- Unregistration rules --------------------------------------------------------

TEST(ScriptParser, UnregistrationRemovesExactlyWhatTheRulesSay) {
  ScratchKey scratch;
  const std::wstring body =
      L"NoRemove Kept { Val gone = s x  NoRemove Val stays = s y  Child = s c }\r\n"
      L"Plain = s p { Val v = d 1 }\r\n"
      L"Shared { Described }\r\n"
      L"ForceRemove Forced { Inner { Innermost } }\r\n"
      L"Val top = s t\r\n";
  ASSERT_EQ(Register(scratch.Script(body)), S_OK);
  scratch.AddKey(L"Shared\\Undescribed");
  scratch.AddText(L"Plain", L"undescribed", L"values do not keep a key");

  ASSERT_EQ(Unregister(scratch.Script(body)), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Kept]\nstays=sz:y\n[Shared]\n[Shared\\Undescribed]\n");
}

TEST(ScriptParser, UnregisteringWhatIsNotThereSucceeds) {
  ScratchKey scratch;
  // Absent keys, absent values and an absent ForceRemove key are all passed over without an error.
  EXPECT_EQ(Unregister(scratch.Script(L"Missing { Deeper { Val v = s x } } Val absent = d 1 ForceRemove Gone")),
            S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n");
}

TEST(ScriptParser, UnregisteringDeleteTreatsItAsAPlainKeyEntry) {
  ScratchKey scratch;
  scratch.AddText(L"Leaf", L"v", L"x");
  scratch.AddKey(L"Busy\\Other");
  // Unregistering treats Delete as a plain key entry: Leaf, holding only a value, goes, while Busy
  // stays because its child Other is not described.
  ASSERT_EQ(Unregister(scratch.Script(L"Delete Leaf Delete Busy")), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Busy]\n[Busy\\Other]\n");
}

// ---- Failure recovery ------------------------------------------------------------

TEST(ScriptParser, AFailingSecondRootBlockIsRemovedAndTheFirstStays) {
  ScratchKey scratch;
  // Two root blocks in one script: the first completes, the second creates Second, Inner and v
  // before failing on the unknown type letter q.
  const std::wstring script = scratch.Script(L"First = s 1") +
                              scratch.Script(L"Second = s 2 { Inner } Val v = s x Third = q bad");
  EXPECT_EQ(Register(script), DISP_E_EXCEPTION);
  // Only the failing block's work is undone; First from the finished block stays.
  EXPECT_EQ(scratch.Dump(), L"[]\n[First]\n@=sz:1\n");
}

// ---- Per-user registration -------------------------------------------------------

TEST(ScriptParser, PerUserRegistrationMovesClassRootBlocksToTheUsersClasses) {
  // The scratch key lives below the user's classes, where per-user registration must put what the
  // script writes below HKCR.
  ScratchKey scratch(HKEY_CURRENT_USER, L"Software\\Classes\\TessavoTests");
  const std::wstring machinePath = L"Software\\Classes\\TessavoTests\\" + scratch.leaf();
  // The braces inside the quoted text must be read as text, not as block marks.
  const std::wstring script = WrapInKeys(L"HKCR", L"TessavoTests\\" + scratch.leaf(), L"Made = s 'it''s {here}'");

  ASSERT_EQ(Register(script, kPerUser), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n[Made]\n@=sz:it's {here}\n");
  // The machine-wide classes must not receive the key.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, machinePath));
  ASSERT_EQ(Unregister(script, kPerUser), S_OK);
  EXPECT_EQ(scratch.Dump(), L"[]\n");

  // An empty HKCR block per user succeeds, and the user's Software\\Classes key is present
  // afterwards.
  EXPECT_EQ(Register(L"HKCR\r\n{\r\n}\r\n", kPerUser), S_OK);
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, L"Software\\Classes"));
}

}  // namespace

// The classes root is the one the parser read, however the script spells
// it: per user, no spelling reaches the machine's classes.
TEST(ScriptParser, PerUserRegistrationMovesTheClassesRootInEverySpelling) {
  // Remembered so the cleanup at the end removes the machine-side base only when this test left
  // it.
  const bool machineBaseExisted = KeyExists(HKEY_CLASSES_ROOT, L"TessavoTests");
  for (const wchar_t* rootName : {L"HKCR", L"hkcr", L"HkCr", L"HKEY_CLASSES_ROOT", L"hkey_classes_root"}) {
    SCOPED_TRACE(std::string(rootName, rootName + wcslen(rootName)));
    ScratchKey scratch(HKEY_CURRENT_USER, L"Software\\Classes\\TessavoTests");
    const std::wstring machinePath = L"TessavoTests\\" + scratch.leaf();
    const std::wstring script = WrapInKeys(rootName, machinePath, L"Made = s x { Val v = d 1 }");

    EXPECT_EQ(Register(script, kPerUser), S_OK);
    EXPECT_EQ(scratch.Dump(), L"[]\n[Made]\n@=sz:x\nv=dword:1\n");
    // Neither the merged classes view nor the machine's own classes may hold the key.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, machinePath));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + machinePath));
    EXPECT_EQ(Unregister(script, kPerUser), S_OK);
    EXPECT_EQ(scratch.Dump(), L"[]\n");
    // Removes whatever a spelling left below the machine classes, so each pass starts without it.
    RegDeleteTreeW(HKEY_CLASSES_ROOT, machinePath.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, machinePath.c_str());
  }
  if (!machineBaseExisted) RegDeleteKeyW(HKEY_CLASSES_ROOT, L"TessavoTests");
}
