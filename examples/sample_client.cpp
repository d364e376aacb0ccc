// The demo's stand-in for a game client. Shows what it was started with:
// its parameters and its working directory, on its console and in
// "sample_client.log" in that directory (a program started through the
// shell may get a console of its own that nobody sees).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

const wchar_t* skip_program_name(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

std::string utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<std::size_t>(size - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &out[0], size, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  wchar_t cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string report = "sample client started\n  parameters: " + utf8(skip_program_name(GetCommandLineW())) +
                             "\n  working directory: " + utf8(cwd) + "\n";
  std::fputs(report.c_str(), stdout);

  FILE* log = _wfopen(L"sample_client.log", L"wb");
  if (log == nullptr) return 1;
  std::fputs(report.c_str(), log);
  std::fclose(log);
  return 0;
}
