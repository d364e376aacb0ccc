/*
 * Applies an expanded registry script to the registry, undoes it, or reports it to an
 * IScriptSurvey without touching the registry. A shared cursor, position_, moves through the text
 * as ReadToken fills token buffers. Every entry handler returns with `token` holding the first
 * token after its entry, which is how WalkKeyBlock sees the closing '}'. Each root block names a
 * root and opens with '{'; entries inside may carry ForceRemove, Delete or NoRemove, and Val marks
 * a value instead of a key. A registration that fails inside a block rewinds the cursor and walks
 * the same block as unregistration.
 */
#include "registrar/script_parser.h"

#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <memory>

#include "base/result_codes.h"
#include "registrar/bounded_copy.h"
#include "base/registry_key.h"
#include "registrar/registry_views.h"
#include "registrar/script_expansion.h"
#include "base/task_text.h"

namespace {

constexpr REGSAM kReadAccess = KEY_READ;
constexpr REGSAM kWriteAccess = KEY_WRITE;
constexpr REGSAM kReadWriteAccess = KEY_READ | KEY_WRITE;

// Keywords are matched ignoring case, through IsWord.
const wchar_t kForceRemove[] = L"ForceRemove";
const wchar_t kDelete[] = L"Delete";
const wchar_t kNoRemove[] = L"NoRemove";
const wchar_t kVal[] = L"Val";

struct RootName {
  const wchar_t* name;
  HKEY root;
};

// Short names first, then long ones.
const RootName kRoots[] = {
    {L"HKCR", HKEY_CLASSES_ROOT},
    {L"HKCU", HKEY_CURRENT_USER},
    {L"HKLM", HKEY_LOCAL_MACHINE},
    {L"HKU", HKEY_USERS},
    {L"HKPD", HKEY_PERFORMANCE_DATA},
    {L"HKDD", HKEY_DYN_DATA},
    {L"HKCC", HKEY_CURRENT_CONFIG},
    {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
    {L"HKEY_USERS", HKEY_USERS},
    {L"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
    {L"HKEY_DYN_DATA", HKEY_DYN_DATA},
    {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

struct ValueType {
  const wchar_t* letter;
  VARTYPE type;
};

// "M" carries VT_BSTR | VT_ARRAY, which reaches the default branch of WriteScriptValue's switch
// and is written as a text list.
const ValueType kValueTypes[] = {
    {L"S", VT_BSTR},
    {L"M", VT_BSTR | VT_ARRAY},
    {L"D", VT_UI4},
    {L"B", VT_UI1},
};

// Never deleted by "ForceRemove" or "Delete" during registration.
const wchar_t* const kProtectedKeyNames[] = {
    L"AppID",  L"CLSID", L"Component Categories", L"FileType", L"Interface", L"Hardware",
    L"Mime",   L"SAM",   L"SECURITY",             L"SYSTEM",   L"Software",  L"TypeLib",
};

// A decoded "B" value: two hexadecimal digits per byte of a token.
constexpr int kBinaryBytes = CRegScriptParser::kTokenUnits / 2;
// A decoded "M" value: the token's units plus the two ending NULs.
constexpr int kTextListUnits = CRegScriptParser::kTokenUnits;

// Only these four units separate tokens; any other character, '=' and braces included, belongs to
// the token it touches, so "x=s" is a single token.
bool IsBlank(wchar_t c) { return c == L'\t' || c == L'\n' || c == L'\r' || c == L' '; }

bool IsWord(const wchar_t* token, const wchar_t* word) { return lstrcmpiW(token, word) == 0; }
bool IsBlockCloser(const wchar_t* token) { return token[0] == L'}'; }
// A root block accepts any token starting with '{', while a nested block needs the token to be
// exactly "{".
bool IsRootBlockOpener(const wchar_t* token) { return token[0] == L'{'; }
bool IsNestedBlockOpener(const wchar_t* token) { return token[0] == L'{' && token[1] == L'\0'; }
bool IsAssignment(const wchar_t* token) { return token[0] == L'='; }

// A key name names exactly one level below its parent: an empty name would
// name the parent itself, and deleting it would take the parent with it.
bool IsKeyName(const wchar_t* token) {
  if (token[0] == L'\0') return false;
  for (const wchar_t* c = token; *c != L'\0'; ++c) {
    if (*c == L'\\') return false;
  }
  return true;
}

// A null result makes ApplyRootBlock fail with DISP_E_EXCEPTION.
HKEY LookUpRoot(const wchar_t* name) {
  for (const RootName& entry : kRoots) {
    if (IsWord(name, entry.name)) return entry.root;
  }
  return nullptr;
}

bool LookUpValueType(const wchar_t* letter, VARTYPE* type) {
  for (const ValueType& entry : kValueTypes) {
    if (IsWord(letter, entry.letter)) {
      *type = entry.type;
      return true;
    }
  }
  return false;
}

BYTE HexDigitValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return static_cast<BYTE>(c - L'0');
  if (c >= L'A' && c <= L'F') return static_cast<BYTE>(c - L'A' + 10);
  if (c >= L'a' && c <= L'f') return static_cast<BYTE>(c - L'a' + 10);
  return 0;
}

bool IsProtectedKeyName(const wchar_t* name) {
  for (const wchar_t* protectedName : kProtectedKeyNames) {
    if (IsWord(name, protectedName)) return true;
  }
  return false;
}

// A failed query counts as having no subkeys.
bool KeyHasSubkeys(HKEY key) {
  DWORD subkeys = 0;
  const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr);
  return status == ERROR_SUCCESS && subkeys > 0;
}

// A "D" value is plain decimal digits that fit 32 bits, nothing else.
bool ParseDecimalNumber(const wchar_t* text, DWORD* number) {
  // Rejects the empty text, any non-digit and any value above 0xFFFFFFFF. Testing after each digit
  // keeps the 64-bit total from overflowing, and "4294967296" fails at its last digit.
  if (text[0] == L'\0') return false;
  std::uint64_t value = 0;
  for (const wchar_t* c = text; *c != L'\0'; ++c) {
    if (*c < L'0' || *c > L'9') return false;
    value = value * 10 + static_cast<std::uint64_t>(*c - L'0');
    if (value > 0xFFFFFFFFu) return false;
  }
  *number = static_cast<DWORD>(value);
  return true;
}

HRESULT WriteBinary(CRegistryKey& key, const wchar_t* valueName, const wchar_t* digits) {
  const int count = lstrlenW(digits);
  if (count % 2 != 0) return E_FAIL;
  // The first digit of each pair fills the high nibble: "1A2B" gives bytes 0x1A and 0x2B and a
  // value 2 bytes long.
  BYTE bytes[kBinaryBytes] = {};
  for (int i = 0; i < count && i / 2 < kBinaryBytes; ++i) {
    bytes[i / 2] = static_cast<BYTE>(bytes[i / 2] | (HexDigitValue(digits[i]) << (i % 2 == 0 ? 4 : 0)));
  }
  return HResultFromStatus(
      RegSetValueExW(key.handle(), valueName, 0, REG_BINARY, bytes, static_cast<DWORD>(count / 2)));
}

// "\0" in the text separates the strings.
HRESULT WriteTextList(CRegistryKey& key, const wchar_t* valueName, const wchar_t* text) {
  wchar_t list[kTextListUnits];
  int used = 0;
  // used + 2 keeps room for the two closing NULs: "a\0b" becomes a, NUL, b, NUL, NUL.
  for (int i = 0; text[i] != L'\0' && used + 2 < kTextListUnits;) {
    if (text[i] == L'\\' && text[i + 1] == L'0') {
      list[used++] = L'\0';
      i += 2;
    } else {
      list[used++] = text[i++];
    }
  }
  list[used++] = L'\0';
  list[used] = L'\0';
  return HResultFromStatus(key.SetTextList(valueName, list));
}

// The checks a value's text must pass before it is written.
HRESULT CheckValueText(VARTYPE type, const wchar_t* text) {
  // A survey runs these checks instead of writing, so a script that would fail on a "D" or "B"
  // value fails the same way.
  DWORD number = 0;
  if (type == VT_UI4 && !ParseDecimalNumber(text, &number)) return DISP_E_EXCEPTION;
  if (type == VT_UI1 && lstrlenW(text) % 2 != 0) return E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT CRegScriptParser::ApplyScriptText(const wchar_t* text, bool registering) {
  wchar_t* expandedText = nullptr;
  // Expansion runs first; if it fails, nothing in the registry has been touched.
  HRESULT hr = ExpandScriptText(text, replacements_, &expandedText);
  if (FAILED(hr)) return hr;
  // The expanded text is held by a TaskText for the whole parse.
  const TaskText expanded(expandedText);
  return ApplyExpandedText(expanded.get(), registering);
}

HRESULT CRegScriptParser::ApplyExpandedText(const wchar_t* expanded, bool registering) {
  if (expanded == nullptr) return E_POINTER;
  position_ = expanded;
  TokenBuffer token;
  token.units[0] = L'\0';
  for (;;) {
    // An empty or all-blank text applies nothing and succeeds.
    SkipBlanks();
    if (*position_ == L'\0') return S_OK;
    const HRESULT hr = ApplyRootBlock(token, registering);
    if (FAILED(hr)) return hr;
  }
}

HRESULT CRegScriptParser::SurveyExpandedText(const wchar_t* expanded, IScriptSurvey& survey) {
  survey_ = &survey;
  // A survey runs the registering path, where each registry step checks survey_ and reports
  // instead of writing; survey_ is cleared again whatever the result.
  const HRESULT hr = ApplyExpandedText(expanded, true);
  survey_ = nullptr;
  return hr;
}

HRESULT CRegScriptParser::ApplyRootBlock(TokenBuffer& token, bool registering) {
  // A root block is the root name followed by the opener, and both must be present.
  HRESULT hr = ReadToken(token);
  if (FAILED(hr)) return hr;
  const HKEY root = LookUpRoot(token.units);
  if (root == nullptr) return DISP_E_EXCEPTION;
  hr = ReadToken(token);
  if (FAILED(hr)) return hr;
  if (!IsRootBlockOpener(token.units)) return DISP_E_EXCEPTION;

  // The classes root is decided by the scope, never by how the script
  // spells it.
  const bool classesRoot = root == HKEY_CLASSES_ROOT;
  // A classes root comes from ClassesRootOf(scope_); a non-empty path there means the block is
  // applied below that key of the returned root.
  const ClassesRoot target = classesRoot ? ClassesRootOf(scope_) : ClassesRoot{root, L""};
  if (survey_ != nullptr) {
    survey_->OnRoot(target.root, target.path);
    // No registry handle is passed, so the walk only reports.
    return WalkKeyBlock(token, nullptr, true, false, 1);
  }
  if (target.path[0] == L'\0') return RunRootBlock(token, target.root, registering, classesRoot);

  CRegistryKey below;
  // Registering creates the key below the root, while unregistering only opens it for reading.
  const LONG status = registering ? below.Create(target.root, target.path, kReadWriteAccess)
                                  : below.Open(target.root, target.path, kReadAccess);
  if (status == ERROR_SUCCESS) return RunRootBlock(token, below.handle(), registering, classesRoot);
  // When unregistering, only a missing key is passed over; any other failure ends the script.
  if (registering || status != ERROR_FILE_NOT_FOUND) return HResultFromStatus(status);
  // Nothing was ever registered there: the block is only read past.
  return WalkKeyBlock(token, nullptr, false, true, 1, BlockPlace::Classes);
}

HRESULT CRegScriptParser::RunRootBlock(TokenBuffer& token, HKEY root, bool registering, bool classesRoot) {
  if (!registering) {
    // The tests run in order, so HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER as the handle gives
    // MachineOrUser even for a classes-root block.
    BlockPlace place = BlockPlace::Elsewhere;
    if (classesRoot) place = BlockPlace::Classes;
    if (root == HKEY_LOCAL_MACHINE || root == HKEY_CURRENT_USER) place = BlockPlace::MachineOrUser;
    return WalkKeyBlock(token, root, false, false, 1, place);
  }

  // A block that fails half-way is removed again; earlier blocks stay.
  const wchar_t* blockStart = position_;
  const HRESULT hr = WalkKeyBlock(token, root, true, false, 1);
  if (FAILED(hr)) {
    // Rewinds to the block's first entry and walks it again as unregistration; the cleanup's own
    // result is dropped and the first failure is returned.
    position_ = blockStart;
    WalkKeyBlock(token, root, false, false, 1);
  }
  return hr;
}

CRegScriptParser::BlockPlace CRegScriptParser::PlaceOfSubkeys(BlockPlace place, const wchar_t* keyName) {
  // Tracks the path down to a classes key: HKLM, then "Software", then "Classes" yields Classes
  // for the children of that key. Every other step, including anything deeper, yields Elsewhere.
  if (place == BlockPlace::MachineOrUser && IsWord(keyName, L"Software")) return BlockPlace::Software;
  if (place == BlockPlace::Software && IsWord(keyName, L"Classes")) return BlockPlace::Classes;
  return BlockPlace::Elsewhere;
}

HRESULT CRegScriptParser::WalkKeyBlock(TokenBuffer& token, HKEY parent, bool registering, bool recovering,
                                       int depth, BlockPlace place) {
  // The depth limit bounds recursion on deeply nested blocks.
  if (depth > kMaxBlockDepth) return DISP_E_EXCEPTION;
  CRegistryKey current;
  // `current` lives for the whole block and is reused by each key entry in it.
  HRESULT hr = ReadToken(token);
  // Each handler leaves the next unread token in `token`, so the loop only has to test it for '}'.
  // A failure leaves the block unfinished.
  while (SUCCEEDED(hr) && !IsBlockCloser(token.units)) {
    hr = registering ? RegisterEntry(token, parent, current, depth)
                     : UnregisterEntry(token, parent, current, recovering, depth, place);
  }
  return hr;
}

// ---- Registration ----------------------------------------------------------

HRESULT CRegScriptParser::RegisterEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, int depth) {
  // Delete and ForceRemove both remove the named key first. Delete stops there, while ForceRemove
  // goes on to create the same key afresh from the token it read.
  const bool deleteOnly = IsWord(token.units, kDelete);
  if (deleteOnly || IsWord(token.units, kForceRemove)) {
    HRESULT hr = ReadToken(token);
    if (FAILED(hr)) return hr;
    hr = RemoveBeforeRegistering(token, parent);
    if (FAILED(hr)) return hr;
    if (deleteOnly) return FinishDeleteEntry(token);
  }
  bool owned = true;
  // NoRemove matters here only to a survey, through OnKey.
  if (IsWord(token.units, kNoRemove)) {
    owned = false;
    HRESULT hr = ReadToken(token);
    if (FAILED(hr)) return hr;
  }
  if (IsWord(token.units, kVal)) return RegisterValueEntry(token, parent);
  return RegisterKeyEntry(token, parent, current, depth, owned);
}

HRESULT CRegScriptParser::RemoveBeforeRegistering(const TokenBuffer& token, HKEY parent) {
  if (!IsKeyName(token.units)) return DISP_E_EXCEPTION;
  // A protected name is passed over without error and without removing anything.
  if (IsProtectedKeyName(token.units)) return S_OK;
  if (survey_ != nullptr) {
    survey_->OnRemoveTree(token.units);
    return S_OK;
  }
  // A key that is not there is no error; one that stays would keep content
  // the script means to replace, such as another verb of a link scheme.
  const LONG status = BorrowedKey(parent)->RemoveTree(token.units);
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ? S_OK : HResultFromStatus(status);
}

// "Delete name [= type text]": the key stays deleted; a block would describe
// content of a key that is not created.
HRESULT CRegScriptParser::FinishDeleteEntry(TokenBuffer& token) {
  HRESULT hr = ReadToken(token);
  if (SUCCEEDED(hr)) hr = SkipValueAssignment(token);
  if (SUCCEEDED(hr) && IsNestedBlockOpener(token.units)) hr = DISP_E_EXCEPTION;
  return hr;
}

HRESULT CRegScriptParser::RegisterKeyEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, int depth,
                                           bool owned) {
  if (!IsKeyName(token.units)) return DISP_E_EXCEPTION;
  if (survey_ != nullptr) {
    survey_->OnKey(token.units, owned);
  } else {
    // An existing key is opened read/write, then read-only, and the key is created only when both
    // opens fail.
    LONG status = current.Open(parent, token.units, kReadWriteAccess);
    if (status != ERROR_SUCCESS) status = current.Open(parent, token.units, kReadAccess);
    if (status != ERROR_SUCCESS) status = current.Create(parent, token.units, kReadWriteAccess);
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
  }

  HRESULT hr = ReadToken(token);
  // An '=' straight after the key name sets its default value, which is named by a null pointer.
  if (SUCCEEDED(hr) && IsAssignment(token.units)) hr = WriteScriptValue(current, nullptr, token);
  if (SUCCEEDED(hr) && IsNestedBlockOpener(token.units)) {
    hr = WalkKeyBlock(token, current.handle(), true, false, depth + 1);
    // After the nested block, reads the token that follows its '}'.
    if (SUCCEEDED(hr)) hr = ReadToken(token);
  }
  // OnKeyEnd pairs with OnKey on every path that reached it, failures included.
  if (survey_ != nullptr) survey_->OnKeyEnd();
  return hr;
}

HRESULT CRegScriptParser::RegisterValueEntry(TokenBuffer& token, HKEY parent) {
  // The value name goes to valueName_ so that `token` stays free for the '=' and what follows.
  HRESULT hr = ReadToken(valueName_);
  if (SUCCEEDED(hr)) hr = ReadToken(token);
  if (SUCCEEDED(hr) && !IsAssignment(token.units)) hr = DISP_E_EXCEPTION;
  if (SUCCEEDED(hr)) {
    // The value is written to the parent key itself.
    BorrowedKey key(parent);
    hr = WriteScriptValue(key.get(), valueName_.units, token);
  }
  // A value has no subkeys to describe.
  if (SUCCEEDED(hr) && IsNestedBlockOpener(token.units)) hr = DISP_E_EXCEPTION;
  return hr;
}

// ---- Unregistration --------------------------------------------------------

HRESULT CRegScriptParser::UnregisterEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current, bool recovering,
                                          int depth, BlockPlace place) {
  // "ForceRemove" and "Delete" only name the key here.
  if (IsWord(token.units, kDelete) || IsWord(token.units, kForceRemove)) {
    HRESULT hr = ReadToken(token);
    if (FAILED(hr)) return hr;
  }
  // NoRemove keeps the key, and a Val entry marked with it keeps its value too.
  bool keep = false;
  if (IsWord(token.units, kNoRemove)) {
    keep = true;
    HRESULT hr = ReadToken(token);
    if (FAILED(hr)) return hr;
  }
  if (IsWord(token.units, kVal)) return UnregisterValueEntry(token, parent, recovering || keep);
  return UnregisterKeyEntry(token, parent, current, recovering, keep, depth, place);
}

HRESULT CRegScriptParser::UnregisterKeyEntry(TokenBuffer& token, HKEY parent, CRegistryKey& current,
                                             bool recovering, bool keep, int depth, BlockPlace place) {
  // Once the name is accepted, the value and any nested block are read before anything is removed,
  // so the cursor ends after the entry.
  if (!IsKeyName(token.units)) return DISP_E_EXCEPTION;
  // A key the other registry view still uses is left whole, like one that
  // is not there.
  const bool shared = scope_.keepSharedKeys && place == BlockPlace::Classes && IsSharedClassesKey(token.units);
  // Below a key that cannot be opened nothing is opened or deleted, only read past.
  const LONG status =
      recovering || shared ? ERROR_FILE_NOT_FOUND : current.Open(parent, token.units, kReadAccess);
  const BlockPlace subkeysPlace = PlaceOfSubkeys(place, token.units);
  // Once a key cannot be opened, everything below it is walked with a null parent and touches
  // nothing.
  const bool nestedRecovering = recovering || status != ERROR_SUCCESS;
  // The name is copied out because the reads below overwrite `token` before the key is deleted.
  wchar_t keptName[kKeyNameUnits];
  CopyTextBounded(keptName, token.units);

  HRESULT hr = ReadToken(token);
  if (SUCCEEDED(hr)) hr = SkipValueAssignment(token);
  if (SUCCEEDED(hr) && IsNestedBlockOpener(token.units)) {
    hr = WalkKeyBlock(token, nestedRecovering ? nullptr : current.handle(), false, nestedRecovering, depth + 1,
                      subkeysPlace);
    if (SUCCEEDED(hr)) hr = ReadToken(token);
  }
  if (FAILED(hr)) return hr;
  // A missing, skipped or shared key is left as it is and counts as success.
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  if (status != ERROR_SUCCESS) return HResultFromStatus(status);

  // Described subkeys are gone by now; undescribed ones keep the key.
  const bool hasSubkeys = KeyHasSubkeys(current.handle());
  // The key is closed before its parent deletes it.
  const LONG closed = current.Close();
  if (closed != ERROR_SUCCESS) return HResultFromStatus(closed);
  // NoRemove or a remaining subkey leaves the key in place; only an emptied key is removed.
  if (keep || hasSubkeys) return S_OK;
  return HResultFromStatus(BorrowedKey(parent)->RemoveSubkey(keptName));
}

HRESULT CRegScriptParser::UnregisterValueEntry(TokenBuffer& token, HKEY parent, bool leaveValue) {
  HRESULT hr = ReadToken(valueName_);
  if (SUCCEEDED(hr)) hr = ReadToken(token);
  if (SUCCEEDED(hr) && !IsAssignment(token.units)) hr = DISP_E_EXCEPTION;
  if (FAILED(hr)) return hr;

  if (!leaveValue) {
    CRegistryKey self;
    // The delete needs write access, so the parent is opened again through `self`.
    LONG status = self.Open(parent, nullptr, kWriteAccess);
    if (status != ERROR_SUCCESS) return HResultFromStatus(status);
    status = RegDeleteValueW(self.handle(), valueName_.units);
    // A value that is already missing is not an error.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return HResultFromStatus(status);
  }
  hr = SkipValueAssignment(token);
  // As in registration, a value entry followed by '{' is rejected.
  if (SUCCEEDED(hr) && IsNestedBlockOpener(token.units)) hr = DISP_E_EXCEPTION;
  return hr;
}

// ---- Values ----------------------------------------------------------------

HRESULT CRegScriptParser::WriteScriptValue(CRegistryKey& key, const wchar_t* valueName, TokenBuffer& token) {
  // Entered with `token` on '='. The type letter and then the value text are read into valueText_,
  // and on success `token` ends on the token after the value.
  HRESULT hr = ReadToken(valueText_);
  if (FAILED(hr)) return hr;
  VARTYPE type = VT_EMPTY;
  if (!LookUpValueType(valueText_.units, &type)) return DISP_E_EXCEPTION;
  SkipBlanks();
  hr = ReadToken(valueText_);
  if (FAILED(hr)) return hr;

  const wchar_t* text = valueText_.units;
  // A survey checks the text, reports the value and writes nothing.
  if (survey_ != nullptr) {
    hr = CheckValueText(type, text);
    if (FAILED(hr)) return hr;
    survey_->OnValue(valueName);
    return ReadToken(token);
  }
  switch (type) {
    case VT_BSTR:
      hr = HResultFromStatus(key.SetText(valueName, text, REG_SZ));
      break;
    case VT_UI4: {
      DWORD number = 0;
      // Outside a survey CheckValueText is not called, so the number is parsed and checked here.
      hr = ParseDecimalNumber(text, &number) ? HResultFromStatus(key.SetNumber(valueName, number))
                                             : DISP_E_EXCEPTION;
      break;
    }
    case VT_UI1:
      hr = WriteBinary(key, valueName, text);
      break;
    default:
      hr = WriteTextList(key, valueName, text);
      break;
  }
  if (FAILED(hr)) return hr;
  return ReadToken(token);
}

HRESULT CRegScriptParser::SkipValueAssignment(TokenBuffer& token) {
  // Without '=' there is nothing to skip and `token` stays as it is. Otherwise the type letter
  // goes to `token` and the text to valueText_, unchecked, and then `token` gets the next token.
  if (!IsAssignment(token.units)) return S_OK;
  HRESULT hr = ReadToken(token);
  if (FAILED(hr)) return hr;
  SkipBlanks();
  hr = ReadToken(valueText_);
  if (FAILED(hr)) return hr;
  return ReadToken(token);
}

// ---- Tokens ----------------------------------------------------------------

HRESULT CRegScriptParser::ReadToken(TokenBuffer& token) {
  token.units[0] = L'\0';
  SkipBlanks();
  // Text that ends where a token is expected is a syntax error, which also catches a block left
  // open.
  if (*position_ == L'\0') return DISP_E_EXCEPTION;
  return *position_ == L'\'' ? ReadQuotedToken(token) : ReadPlainToken(token);
}

HRESULT CRegScriptParser::ReadQuotedToken(TokenBuffer& token) {
  int used = 0;
  // Steps over the opening quote; inside, a doubled quote stands for one quote, so 'it''s' reads
  // as it's.
  position_ = CharNextW(position_);
  while (*position_ != L'\0') {
    if (*position_ == L'\'') {
      const wchar_t* next = CharNextW(position_);
      if (*next != L'\'') break;
      position_ = next;  // the first of a doubled quote stands for nothing
    }
    if (!CopyCharacter(token, used)) return DISP_E_EXCEPTION;
  }
  // A quote left open to the end of the text is an error.
  if (*position_ == L'\0') return DISP_E_EXCEPTION;
  position_ = CharNextW(position_);
  return S_OK;
}

HRESULT CRegScriptParser::ReadPlainToken(TokenBuffer& token) {
  int used = 0;
  // A plain token ends at the first blank or at the end of the text.
  while (*position_ != L'\0' && !IsBlank(*position_)) {
    if (!CopyCharacter(token, used)) return DISP_E_EXCEPTION;
  }
  return S_OK;
}

// Copies the character at the position and steps past it, when it and a
// terminator still fit; the token stays terminated either way.
bool CRegScriptParser::CopyCharacter(TokenBuffer& token, int& used) {
  const wchar_t* next = CharNextW(position_);
  const std::ptrdiff_t units = next - position_;
  // The test counts every unit of the character plus a terminator: with used at kTokenUnits - 3, a
  // two-unit character needs kTokenUnits and is refused.
  if (used + units + 1 >= kTokenUnits) return false;
  while (position_ != next) token.units[used++] = *position_++;
  token.units[used] = L'\0';
  return true;
}

// Steps by CharNextW, the same way tokens are read.
void CRegScriptParser::SkipBlanks() {
  while (IsBlank(*position_)) position_ = CharNextW(position_);
}
