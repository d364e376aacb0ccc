// Prints the file version of a module, read through the platform's version
// API the same way the control reads it.
#include <windows.h>

#include <cstdio>

#include "version_strings.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fwprintf(stderr, L"usage: show_version FILE\n");
    return 2;
  }
  try {
    const std::uint64_t version = file_version_of(argv[1]);
    if (version == 0) {
      std::wprintf(L"%ls: no version\n", argv[1]);
      return 1;
    }
    std::wprintf(L"%ls: file version %ls\n", argv[1], format_version(version).c_str());
    return 0;
  } catch (...) {
    std::fwprintf(stderr, L"show_version: out of memory\n");
    return 1;
  }
}
