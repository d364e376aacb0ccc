#include "launcher/device_names.h"

#include <cstddef>
#include <string_view>

#include "launcher/ascii_case.h"

namespace {

// Fixed names, then the numbered ports. Besides '1'..'9' the numbered ports
// take the superscript digits one to three, which Windows reads as digits
// in these names.
const wchar_t* const kFixedNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
const wchar_t* const kPortStems[] = {L"COM", L"LPT"};
constexpr wchar_t kPortDigitExtras[] = {L'\u00B9', L'\u00B2', L'\u00B3'};

bool port_digit(wchar_t c) {
  if (c >= L'1' && c <= L'9') return true;
  for (wchar_t extra : kPortDigitExtras) {
    if (c == extra) return true;
  }
  return false;
}

// The part of a component the platform compares: up to the first '.' or
// ':', without the spaces that end it.
std::size_t stem_length(const std::wstring& text, std::size_t from, std::size_t end) {
  std::size_t stop = from;
  while (stop < end && text[stop] != L'.' && text[stop] != L':') ++stop;
  while (stop > from && text[stop - 1] == L' ') --stop;
  return stop - from;
}

bool stem_is_device(const std::wstring& text, std::size_t from, std::size_t count) {
  const std::wstring_view stem(text.data() + from, count);
  for (const wchar_t* name : kFixedNames) {
    if (same_ignoring_case(stem, name)) return true;
  }
  if (count != 4 || !port_digit(stem[3])) return false;
  for (const wchar_t* port : kPortStems) {
    if (same_ignoring_case(stem.substr(0, 3), port)) return true;
  }
  return false;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool names_a_device(const std::wstring& path) {
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t end = from;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (stem_is_device(path, from, stem_length(path, from, end))) return true;
    from = end + 1;
  }
  return false;
}
