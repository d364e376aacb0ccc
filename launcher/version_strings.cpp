#include "launcher/version_strings.h"

#include <vector>

#include "base/module_file_name.h"
#include "base/own_module.h"

namespace {

constexpr int kWordBits = 16;
constexpr int kWordCount = 4;
constexpr std::uint64_t kWordMask = 0xFFFF;
// 65535 is the longest word.
constexpr int kWordDigits = 5;

}  // namespace

std::uint64_t file_version_of(const std::wstring& path) {
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
  // A size of 0 means the file has no version resource or could not be read.
  if (size == 0) return 0;

  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 0;

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_len = 0;
  // The root block "\\" yields the VS_FIXEDFILEINFO; a missing or short block is refused.
  if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixed_len) ||
      fixed == nullptr || fixed_len < sizeof(VS_FIXEDFILEINFO)) {
    return 0;
  }
  return (static_cast<std::uint64_t>(fixed->dwFileVersionMS) << 32) | fixed->dwFileVersionLS;
}

std::wstring format_version(std::uint64_t version) {
  // The digits by hand: the runtime's number formatting would bring the
  // whole printf machinery into the library for four small numbers.
  wchar_t text[kWordCount * kWordDigits + kWordCount];
  // Digits are written backwards from the end: four words of at most five digits each, plus three
  // dots, fit with one slot to spare.
  wchar_t* end = text + sizeof(text) / sizeof(text[0]);
  wchar_t* at = end;
  for (int pass = 0; pass < kWordCount; ++pass) {
    if (pass != 0) *--at = L'.';
    unsigned word = static_cast<unsigned>(version & kWordMask);
    do {
      *--at = static_cast<wchar_t>(L'0' + word % 10);
      word /= 10;
    } while (word != 0);
    version >>= kWordBits;
  }
  return std::wstring(at, end);
}

std::wstring own_version() {
  const HMODULE module = OwnModule();
  if (module == nullptr) return std::wstring();

  wchar_t name[kModulePathUnits] = {};
  DWORD length = 0;
  if (FAILED(ModuleFileName(module, name, &length))) return std::wstring();  // truncated path

  const std::uint64_t version = file_version_of(name);
  return version == 0 ? std::wstring() : format_version(version);
}
