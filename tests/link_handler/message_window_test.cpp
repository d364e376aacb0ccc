// The message a refused link shows the player, found and read through the
// platform under a display (message_window.sh runs this under Xvfb): one
// window titled "Tessavo" that names the record and the reason in plain
// words, never the link's text; dismissing it ends the handler with the
// refusal's exit code.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "link_handler/link_outcome.h"
#include "link_record.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;
using link_testing::LinkRecord;
using testing_support::built_file;
using testing_support::TempDir;

// The window search polls every 100 ms for at most 60000 ms, that is up to 600 rounds, and the
// same 60000 ms also bounds the wait for the handler to exit.
constexpr DWORD kPollMs = 100;
constexpr DWORD kWindowLimitMs = 60000;

// Carries the handler's process id into find_titled through the LPARAM and brings the matching
// top-level window back out; found stays nullptr until a match.
struct WindowSearch {
  DWORD process_id;
  HWND found;
};

// Matches a window only when the handler's process owns it, its title (read into 64 units) equals
// the expected title, and it is visible; returning FALSE stops EnumWindows at the first match.
BOOL CALLBACK find_titled(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  if (owner == search->process_id && std::wstring(title) == L"Tessavo" && IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Appends the text of every child whose class is Static, compared without case, to the
// std::wstring behind the LPARAM, so button captions stay out of the collected text; returning
// TRUE visits every child.
BOOL CALLBACK collect_text(HWND child, LPARAM context) {
  wchar_t name[32] = {};
  GetClassNameW(child, name, 32);
  if (lstrcmpiW(name, L"Static") == 0) {
    wchar_t text[1024] = {};
    GetWindowTextW(child, text, 1024);
    *reinterpret_cast<std::wstring*>(context) += text;
  }
  return TRUE;
}

struct Shown {
  bool window = false;
  std::wstring text;
  // Stays ~0u when the handler did not start or had to be ended after the limit.
  DWORD exit_code = ~0u;
};

// Runs the handler with `link`, reads its window and dismisses it.
Shown show(const std::wstring& link) {
  Shown shown;
  std::wstring command = L"\"" + built_file(L"TessavoLink.exe").wstring() + L"\" \"" + link + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command line, so it gets the string's own buffer; the quotes
  // keep the path and the link whole. If the start fails, window stays false and the test's ASSERT
  // stops it.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return shown;
  }
  WindowSearch search{process.dwProcessId, nullptr};
  for (DWORD waited = 0; waited < kWindowLimitMs && search.found == nullptr; waited += kPollMs) {
    EnumWindows(find_titled, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(kPollMs);
  }
  if (search.found != nullptr) {
    shown.window = true;
    EnumChildWindows(search.found, collect_text, reinterpret_cast<LPARAM>(&shown.text));
    // Posting WM_COMMAND with IDOK acts as pressing the button and dismisses the window.
    PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  }
  if (WaitForSingleObject(process.hProcess, kWindowLimitMs) == WAIT_OBJECT_0) {
    GetExitCodeProcess(process.hProcess, &shown.exit_code);
  } else {
    // A handler still running after the limit is ended, so no process outlives the test.
    TerminateProcess(process.hProcess, ~0u);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return shown;
}

TEST(MessageWindow, NamesRecordAndReasonInPlainWordsAndEndsWithTheRefusalsCode) {
  TempDir dir;
  // Both records point at the same client; only the second sets link_launch to 1, so the first
  // case is refused for lacking consent while the second gets past that check and is refused for
  // its argument.
  LinkRecord no_consent(dir.str() + L"\\client.exe", dir.str());
  LinkRecord consenting(dir.str() + L"\\client.exe", dir.str());
  consenting.set_number(L"link_launch", 1);
  struct Case {
    std::wstring link;
    std::wstring record_shown;  // "" when the window must name none
    const wchar_t* reason;
    LinkOutcome outcome;
  };
  const Case cases[] = {
      {L"tessavo://launch/" + no_consent.name(), no_consent.name(), L"cannot be started from web links",
       LinkOutcome::kLinksNotAllowed},
      {L"tessavo://launch/" + consenting.name() + L"?argument=Call%20555-0100", consenting.name(),
       L"a setting its publisher does not allow", LinkOutcome::kArgumentRefused},
      {L"tessavo://launch/TessavoNeverInstalled", L"TessavoNeverInstalled", L"is not installed",
       LinkOutcome::kUnknownRecord},
      {L"tessavo://launch/Game?argument=Call%20555-0100&x", L"", L"not a valid Tessavo link",
       LinkOutcome::kMalformed},
  };
  for (const Case& c : cases) {
    const Shown shown = show(c.link);
    // fs::path makes the wide strings printable in gtest's failure messages.
    ASSERT_TRUE(shown.window) << fs::path(c.link);
    EXPECT_NE(shown.text.find(c.reason), std::wstring::npos) << fs::path(shown.text);
    if (!c.record_shown.empty()) {
      EXPECT_NE(shown.text.find(c.record_shown), std::wstring::npos) << fs::path(shown.text);
    }
    // The page's own words never reach the player.
    EXPECT_EQ(shown.text.find(L"tessavo:"), std::wstring::npos) << fs::path(shown.text);
    // The digits carried in the link's argument must not show up either.
    EXPECT_EQ(shown.text.find(L"555"), std::wstring::npos) << fs::path(shown.text);
    EXPECT_EQ(shown.exit_code, static_cast<DWORD>(c.outcome)) << fs::path(c.link);
  }
}

}  // namespace
