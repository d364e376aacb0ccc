#include "launcher/batch_guard.h"

#include <cstddef>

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

wchar_t ascii_lower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool ends_with_ignoring_case(const std::wstring& text, std::size_t end, const wchar_t* suffix) {
  const std::wstring tail(suffix);
  if (end < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (ascii_lower(text[end - tail.size() + i]) != tail[i]) return false;
  }
  return true;
}

bool is_control(wchar_t c) {
  return c <= kLastC0Control || c == kDelete || (c >= kFirstC1Control && c <= kLastC1Control);
}

}  // namespace

bool is_batch_file(const std::wstring& program) {
  std::size_t end = program.size();
  while (end > 0 && (program[end - 1] == L'.' || program[end - 1] == L' ')) --end;
  for (const wchar_t* extension : kBatchExtensions) {
    if (ends_with_ignoring_case(program, end, extension)) return true;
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
