// The texts registration builds: the escaped module path for the scripts,
// and the recognition of DllInstall's "user" command.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "server/registration.h"

namespace {

// Runs EscapeSingleQuotes into a buffer of kEscapedPathUnits and returns the text up to its
// terminator.
std::wstring escaped(const std::wstring& text) {
  wchar_t buffer[kEscapedPathUnits];
  EscapeSingleQuotes(buffer, text.c_str());
  return buffer;
}

TEST(EscapeSingleQuotes, DoublesEveryQuote) {
  EXPECT_EQ(escaped(L"C:\\plain\\Tessavo1.dll"), L"C:\\plain\\Tessavo1.dll");
  EXPECT_EQ(escaped(L"C:\\it's\\a'b'.dll"), L"C:\\it''s\\a''b''.dll");
  EXPECT_EQ(escaped(L"'"), L"''");
  EXPECT_EQ(escaped(L""), L"");
}

TEST(EscapeSingleQuotes, LongestPathAllQuotesFits) {
  // A path of MAX_PATH - 1 quotes doubles to 2 * (MAX_PATH - 1) units, so the buffer must hold
  // that plus a terminator.
  const std::wstring quotes(MAX_PATH - 1, L'\'');
  EXPECT_EQ(escaped(quotes), std::wstring(2 * (MAX_PATH - 1), L'\''));
}

TEST(EscapeSingleQuotes, StopsAtTheBufferLeavingOutADoublingThatDoesNotFit) {
  // If kEscapedPathUnits were 10, this is 8 'a's and a quote, with one unit left before the
  // terminator. The doubled quote would need two, so one quote is kept and "bc" is dropped.
  const std::wstring text = std::wstring(kEscapedPathUnits - 2, L'a') + L"'bc";
  const std::wstring result = escaped(text);
  EXPECT_EQ(result.size(), kEscapedPathUnits - 1);
  EXPECT_EQ(result, std::wstring(kEscapedPathUnits - 2, L'a') + L"'");
}

TEST(IsPerUserCommand, OnlyTheWordUserInAnyCase) {
  struct Case {
    const wchar_t* command;
    bool perUser;
  };
  const Case cases[] = {
      {L"user", true}, {L"USER", true}, {L"uSeR", true},  {L"users", false}, {L"user1", false},
      {L"user ", false}, {L"use", false}, {L"", false},   {nullptr, false},
  };
  for (const Case& c : cases) {
    // Streams "null" rather than the command, so a null case can be reported without reading the
    // string.
    EXPECT_EQ(IsPerUserCommand(c.command), c.perUser) << (c.command == nullptr ? "null" : "text");
  }
}

}  // namespace
