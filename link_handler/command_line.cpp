/*
 * Finds the single link on the handler's command line by hand, then asks CommandLineToArgvW to
 * split the same line. The platform must find exactly the program and that same link. A line the
 * two read differently, such as one where backslashes before a quote change the splitting, is
 * refused.
 */
#include "link_handler/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string_view>

namespace {

bool is_blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// The platform's own splitting must see one argument, the same one.
bool platform_agrees(const wchar_t* command_line, const std::wstring& link) {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(command_line, &count);
  if (arguments == nullptr) return false;
  const bool same = count == 2 && link == arguments[1];
  LocalFree(arguments);
  return same;
}

}  // namespace

bool single_link(const wchar_t* command_line, std::wstring& link) {
  if (command_line == nullptr) return false;
  std::wstring_view rest(command_line);
  // The program's name: quoted up to the next quote, else up to a blank.
  std::size_t end = 0;
  if (!rest.empty() && rest[0] == L'"') {
    // An unclosed quote around the program's name refuses the line; end then points just past the
    // closing quote.
    end = rest.find(L'"', 1);
    if (end == std::wstring_view::npos) return false;
    ++end;
  } else {
    while (end < rest.size() && !is_blank(rest[end])) ++end;
  }
  rest.remove_prefix(end);
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && is_blank(rest.back())) rest.remove_suffix(1);
  if (rest.empty()) return false;

  std::wstring_view found;
  if (rest.front() == L'"') {
    if (rest.size() < 2 || rest.back() != L'"') return false;
    found = rest.substr(1, rest.size() - 2);
    if (found.find(L'"') != std::wstring_view::npos) return false;
  } else {
    found = rest;
    if (found.find_first_of(L"\" \t") != std::wstring_view::npos) return false;
  }
  if (found.empty()) return false;
  std::wstring candidate(found);
  if (!platform_agrees(command_line, candidate)) return false;
  link = std::move(candidate);
  return true;
}
