#include "launch_record.h"

#include <windows.h>

#include "test_files.h"

namespace testing_support {

bool wait_for_client(const std::filesystem::path& dir, Started& started) {
  const std::filesystem::path record = dir / L"launched.txt";
  constexpr DWORD kPollMs = 50;
  constexpr DWORD kTimeoutMs = 30000;
  for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollMs) {
    if (std::filesystem::exists(record)) {
      const std::string raw = read_file(record);
      const std::wstring text(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
      const std::size_t first = text.find(L'\n');
      const std::size_t second = text.find(L'\n', first + 1);
      if (first == std::wstring::npos || second == std::wstring::npos) return false;
      started.parameters = text.substr(0, first);
      started.directory = text.substr(first + 1, second - first - 1);
      return true;
    }
    Sleep(kPollMs);
  }
  return false;
}

}  // namespace testing_support
