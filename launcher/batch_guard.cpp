#include "launcher/batch_guard.h"

#include <windows.h>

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
constexpr unsigned char kFirstNonAscii = 0x80;
constexpr std::size_t kInterpreterLineLimit = 8191;
// Two quotes around the program and the space after it.
constexpr std::size_t kLineFraming = 3;
// Room for one character (or surrogate pair) in any code page.
constexpr int kConvertedBytes = 16;

bool is_control(wchar_t c) {
  return c <= kLastC0Control || c == kDelete || (c >= kFirstC1Control && c <= kLastC1Control);
}

bool acted_on(wchar_t c) {
  if (is_control(c)) return true;
  for (const wchar_t* m = kMetacharacters; *m != L'\0'; ++m) {
    if (c == *m) return true;
  }
  return false;
}

// Whether the ANSI code page turns `units` (one character) into an ASCII
// character the interpreter acts on. The second byte of a double-byte
// character is not a character of its own.
bool converts_to_acted_on(const wchar_t* units, int count) {
  char bytes[kConvertedBytes];
  const int written = WideCharToMultiByte(CP_ACP, 0, units, count, bytes, sizeof(bytes), nullptr, nullptr);
  for (int i = 0; i < written; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (IsDBCSLeadByteEx(CP_ACP, byte)) {
      ++i;
    } else if (byte < kFirstNonAscii && acted_on(static_cast<wchar_t>(byte))) {
      return true;
    }
  }
  return false;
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
  for (std::size_t i = 0; i < parameters.size(); ++i) {
    const wchar_t c = parameters[i];
    if (acted_on(c)) return true;
    if (c < kFirstNonAscii) continue;
    const bool pair = IS_HIGH_SURROGATE(c) && i + 1 < parameters.size() && IS_LOW_SURROGATE(parameters[i + 1]);
    if (converts_to_acted_on(&parameters[i], pair ? 2 : 1)) return true;
    if (pair) ++i;
  }
  return false;
}

bool fits_interpreter_line(const std::wstring& program, const std::wstring& parameters) {
  return program.size() + parameters.size() + kLineFraming <= kInterpreterLineLimit;
}
