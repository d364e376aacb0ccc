#include "launch_record.h"

#include <windows.h>

#include "test_files.h"

namespace testing_support {

namespace {

std::wstring from_utf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
  return out;
}

// The text after `label` up to the end of its line, or false.
bool field(const std::wstring& report, const std::wstring& label, std::wstring& value) {
  const std::size_t start = report.find(L"\n" + label);
  if (start == std::wstring::npos) return false;
  const std::size_t from = start + 1 + label.size();
  value = report.substr(from, report.find(L'\n', from) - from);
  return true;
}

}  // namespace

constexpr DWORD kPollMs = 50;

bool wait_for_client(const std::filesystem::path& dir, Started& started) {
  const std::filesystem::path report = dir / L"sample_client.log";
  constexpr DWORD kTimeoutMs = 30000;
  for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollMs) {
    // The client writes its report in one go and closes it; a report is
    // complete once its last line has arrived.
    const std::wstring text = from_utf8(read_file(report));
    std::wstring directory;
    if (field(text, L"  working directory: ", directory) && text.back() == L'\n') {
      started.directory = directory;
      return field(text, L"  parameters: ", started.parameters);
    }
    Sleep(kPollMs);
  }
  return false;
}

bool clear_client_report(const std::filesystem::path& dir) {
  const std::wstring report = (dir / L"sample_client.log").wstring();
  constexpr DWORD kTimeoutMs = 10000;
  for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollMs) {
    if (DeleteFileW(report.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    Sleep(kPollMs);
  }
  return false;
}

}  // namespace testing_support
