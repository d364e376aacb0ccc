#pragma once
// Starts a program of the platform (regsvr32, cscript, ...) from a test and
// collects what it printed and how it ended.
#include <string>

namespace testing_support {

struct ProgramRun {
  bool started = false;
  bool finished = false;  // false: killed after the time limit
  unsigned long exit_code = 0;
  std::string output;     // standard output and standard error, as printed
};

// Runs `command_line` with its output captured, for at most `timeout_ms`.
ProgramRun run_program(const std::wstring& command_line, unsigned long timeout_ms = 120000);

// A program in the platform's system folder as this process sees it: a
// 32-bit process gets the 32-bit programs, a 64-bit one the 64-bit ones.
std::wstring system_program(const std::wstring& name);

}  // namespace testing_support
