// TessavoLink.exe: the program the system runs for a tessavo: link.
#include <windows.h>

#include <objbase.h>

#include "link_handler/handle_link.h"
#include "link_handler/refusal_message.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The shell wants a single-threaded apartment for ShellExecuteEx.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // The platform's own command line, not the runtime's split of it.
  const LinkResult result = handle_link(GetCommandLineW());
  if (result.outcome != LinkOutcome::kStarted) {
    try {
      const std::wstring text = refusal_message(result);
      // Without a display the window cannot be made and this returns at once.
      MessageBoxW(nullptr, text.c_str(), kMessageTitle, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
    } catch (...) {
      // No memory for the words: the exit code still tells.
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return static_cast<int>(result.outcome);
}
