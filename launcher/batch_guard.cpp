#include "launcher/batch_guard.h"

#include <cstddef>
#include <string_view>

#include "launcher/ascii_case.h"

namespace {

const wchar_t* const kBatchExtensions[] = {L".bat", L".cmd"};
constexpr wchar_t kMetacharacters[] = L"&|<>^%!\"()";
constexpr wchar_t kLastC0Control = 0x1F;
constexpr wchar_t kDelete = 0x7F;
constexpr wchar_t kFirstC1Control = 0x80;
constexpr wchar_t kLastC1Control = 0x9F;
constexpr std::size_t kInterpreterLineLimit = 8191;
// Two quotes around the program and the space after it.
constexpr std::size_t kLineFraming = 3;

bool is_control(wchar_t c) {
  return c <= kLastC0Control || c == kDelete || (c >= kFirstC1Control && c <= kLastC1Control);
}

}  // namespace

bool is_batch_file(const std::wstring& program) {
  std::size_t end = program.size();
  while (end > 0 && (program[end - 1] == L'.' || program[end - 1] == L' ')) --end;
  for (const std::wstring_view extension : kBatchExtensions) {
    if (end >= extension.size() &&
        same_ignoring_case(std::wstring_view(program).substr(end - extension.size(), extension.size()), extension)) {
      return true;
    }
  }
  return false;
}

bool has_interpreter_metacharacter(const std::wstring& parameters) {
  for (wchar_t c : parameters) {
    if (is_control(c)) return true;
    for (const wchar_t* m = kMetacharacters; *m != L'\0'; ++m) {
      if (c == *m) return true;
    }
  }
  return false;
}

bool fits_interpreter_line(const std::wstring& program, const std::wstring& parameters) {
  return program.size() + parameters.size() + kLineFraming <= kInterpreterLineLimit;
}
