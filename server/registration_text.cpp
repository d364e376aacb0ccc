/*
 * Text helpers for self-registration: they quote a path for a script string, recognize
 * DllInstall's per-user command and name the link handler beside the library. Each works in fixed
 * buffers and allocates nothing.
 */
#include "server/registration.h"

#include <cwchar>

void EscapeSingleQuotes(wchar_t (&escaped)[kEscapedPathUnits], const wchar_t* text) noexcept {
  constexpr std::size_t kLastUnit = kEscapedPathUnits - 1;
  std::size_t length = 0;
  for (; *text != L'\0' && length < kLastUnit; ++text) {
    escaped[length++] = *text;
    // A quote is doubled only while room remains, so "a'b" becomes "a''b".
    if (*text == L'\'' && length < kLastUnit) escaped[length++] = L'\'';
  }
  escaped[length] = L'\0';
}

bool IsPerUserCommand(const wchar_t* command) noexcept {
  if (command == nullptr) return false;
  // The terminator is compared too, so "users" or "user1" is no match.
  static constexpr wchar_t kUser[] = L"user";
  for (std::size_t i = 0; i < sizeof(kUser) / sizeof(kUser[0]); ++i) {
    wchar_t c = command[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != kUser[i]) return false;
  }
  return true;
}

bool LinkHandlerBeside(wchar_t (&handler)[kModulePathUnits], const wchar_t* modulePath) noexcept {
  const wchar_t* slash = std::wcsrchr(modulePath, L'\\');
  // folder counts the backslash: for "C:\x\T.dll" it is 5, and with the 16 units of the handler's
  // name and its NUL the result needs 21. A path without a backslash gives the bare name.
  const std::size_t folder = slash == nullptr ? 0 : static_cast<std::size_t>(slash - modulePath) + 1;
  const std::size_t name = sizeof(kLinkHandlerName) / sizeof(kLinkHandlerName[0]);  // with its NUL
  if (folder + name > kModulePathUnits) return false;
  std::wmemcpy(handler, modulePath, folder);
  std::wmemcpy(handler + folder, kLinkHandlerName, name);
  return true;
}
