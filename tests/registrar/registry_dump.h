#pragma once
// Registry contents as text, so that a test states the exact keys, value
// types and bytes it expects in one string.
#include <windows.h>

#include <string>
#include <vector>

namespace registrar_testing {

// One line per key ("[sub\path]", "[]" for the top) followed by its values
// ("name=rendering", "@" for the default value), keys and values sorted.
// Renderings: sz:text (exactly one terminator), dword:decimal (4 bytes),
// hex:bytes, multi:units with every NUL shown as '|', otherwise
// type<N>:bytes. Subtrees named in `skip` (paths below `path`) are left out.
// A missing key gives "".
std::wstring DumpTree(HKEY root, const std::wstring& path, const std::vector<std::wstring>& skip = {});

bool KeyExists(HKEY root, const std::wstring& path);

}  // namespace registrar_testing
