#pragma once
// CRegScriptParser carries out one registry script: registration creates the
// keys it names and writes their values; unregistration deletes the values it
// names and every named key that is neither "NoRemove" nor still holding
// subkeys, nor (when the scope asks) shared with another registry view. A
// classes-root block works on the scope's classes root, however the script
// spells the root. A parser lives for one script.
#include <windows.h>

#include "framework/registration_scope.h"
#include "registrar/replacement_map.h"
#include "registrar/script_survey.h"

class CRegistryKey;

class CRegScriptParser {
 public:
  // Sizes in UTF-16 units.
  static constexpr int kTokenUnits = 4096;  // a token holds at most 4094 units
  static constexpr int kKeyNameUnits = 260;  // key name kept for deletion: 259 + NUL
  // The registry's own limit on key depth; it also bounds the walk's recursion.
  static constexpr int kMaxBlockDepth = 512;

  explicit CRegScriptParser(const CReplacementMap& replacements, RegistrationScope scope = {})
      : replacements_(replacements), scope_(scope) {}
  CRegScriptParser(const CRegScriptParser&) = delete;
  CRegScriptParser& operator=(const CRegScriptParser&) = delete;

  // Expands `text` with the map, then applies (registering) or removes it.
  // S_OK when every root block was applied, else the first failure:
  // DISP_E_EXCEPTION for malformed text, E_FAIL for an odd number of binary
  // digits, the expansion's own failures, or a registry status as a result
  // code. A root block whose registration fails is unregistered again.
  HRESULT ApplyScriptText(const wchar_t* text, bool registering);
  // The same for a text that is already expanded.
  HRESULT ApplyExpandedText(const wchar_t* expanded, bool registering);
  // Reads an expanded text as registration would, checking it the same way,
  // and tells `survey` what registration would touch; the registry is not
  // touched. S_OK or the failure registration would meet in the text.
  HRESULT SurveyExpandedText(const wchar_t* expanded, IScriptSurvey& survey);

 private:
  struct TokenBuffer {
    wchar_t units[kTokenUnits];
  };

  // Where a block's entries lie: directly below a classes root (HKCR, or
  // Software\Classes of HKLM or HKCU), on the way there, or elsewhere.
  enum class BlockPlace { Elsewhere, MachineOrUser, Software, Classes };
  static BlockPlace PlaceOfSubkeys(BlockPlace place, const wchar_t* keyName);

  // Script := RootBlock*; RootBlock := root-name '{' Entry* '}'
  HRESULT ApplyRootBlock(TokenBuffer& token, bool registering);
  // Entry* up to the block's closer, one key holder per level.
  HRESULT WalkKeyBlock(TokenBuffer& token, HKEY parent, bool registering, bool recovering, int depth,
                       BlockPlace place = BlockPlace::Elsewhere);

  // Entry := ["ForceRemove" | "Delete" name] ["NoRemove"] (ValueEntry | KeyEntry)
  HRESULT RegisterEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, int depth);
  HRESULT RunRootBlock(TokenBuffer& token, HKEY root, bool registering, bool classesRoot);
  HRESULT RemoveBeforeRegistering(const TokenBuffer& token, HKEY parent);
  HRESULT FinishDeleteEntry(TokenBuffer& token);
  // KeyEntry := name [Assignment] ['{' Entry* '}']
  HRESULT RegisterKeyEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, int depth, bool owned);
  // ValueEntry := "Val" name Assignment
  HRESULT RegisterValueEntry(TokenBuffer& token, HKEY parent);

  HRESULT UnregisterEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, bool recovering, int depth,
                          BlockPlace place);
  HRESULT UnregisterKeyEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, bool recovering, bool keep,
                             int depth, BlockPlace place);
  HRESULT UnregisterValueEntry(TokenBuffer& token, HKEY parent, bool leaveValue);

  // Assignment := '=' type-letter value-text
  // While surveying, the value is checked and reported instead of written.
  HRESULT WriteScriptValue(CRegistryKey& key, const wchar_t* valueName, TokenBuffer& token);
  HRESULT SkipValueAssignment(TokenBuffer& token);

  // Tokens: a quoted text ('' stands for ') or a run of non-blanks.
  HRESULT ReadToken(TokenBuffer& token);
  HRESULT ReadQuotedToken(TokenBuffer& token);
  HRESULT ReadPlainToken(TokenBuffer& token);
  bool CopyCharacter(TokenBuffer& token, int& used);
  void SkipBlanks();

  const wchar_t* position_ = nullptr;
  const CReplacementMap& replacements_;
  const RegistrationScope scope_;
  IScriptSurvey* survey_ = nullptr;
  TokenBuffer valueName_;
  TokenBuffer valueText_;
};
