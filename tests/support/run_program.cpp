#include "run_program.h"

#include <windows.h>

#include <vector>

namespace testing_support {

namespace {

// Owns one handle.
class Handle {
 public:
  explicit Handle(HANDLE h = nullptr) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE* put() {
    reset();
    return &h_;
  }
  void reset() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// Reads the pipe to its end on a thread of its own, so that a chatty
// program never blocks on a full pipe while we wait for it.
DWORD WINAPI drain(void* context) {
  auto* args = static_cast<std::pair<HANDLE, std::string*>*>(context);
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(args->first, chunk, sizeof chunk, &got, nullptr) && got > 0) args->second->append(chunk, got);
  return 0;
}

}  // namespace

std::wstring system_program(const std::wstring& name) {
  wchar_t dir[MAX_PATH] = {};
  // A 32-bit program on 64-bit Windows gets the 32-bit programs from the
  // WoW64 folder, a 64-bit one the native ones.
  const UINT len = sizeof(void*) == 4 ? GetSystemWow64DirectoryW(dir, MAX_PATH) : GetSystemDirectoryW(dir, MAX_PATH);
  if (len == 0 || len >= MAX_PATH) return name;
  return std::wstring(dir) + L"\\" + name;
}

ProgramRun run_program(const std::wstring& command_line, unsigned long timeout_ms) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  Handle read_end, write_end;
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, 0)) return run;
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end.get();
  startup.hStdError = write_end.get();
  PROCESS_INFORMATION process = {};
  std::vector<wchar_t> line(command_line.begin(), command_line.end());
  line.push_back(L'\0');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return run;
  }
  run.started = true;
  Handle process_handle(process.hProcess), thread_handle(process.hThread);
  write_end.reset();  // the child holds the only writer now

  std::pair<HANDLE, std::string*> drain_args{read_end.get(), &run.output};
  Handle reader(CreateThread(nullptr, 0, &drain, &drain_args, 0, nullptr));
  if (WaitForSingleObject(process_handle.get(), timeout_ms) == WAIT_OBJECT_0) {
    run.finished = true;
    GetExitCodeProcess(process_handle.get(), &run.exit_code);
  } else {
    TerminateProcess(process_handle.get(), 1);
  }
  if (reader.get() != nullptr) WaitForSingleObject(reader.get(), 10000);
  return run;
}

}  // namespace testing_support
