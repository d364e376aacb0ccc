#pragma once
// Names the platform resolves to a device in every folder (CON, NUL, COM1,
// ...). Opening one can block the caller forever or answer for a file that
// does not exist, so no path built from a page's text may name one.
#include <string>

// True when any component of `path` ("\" or "/" separated) would be taken
// for a device: its text before the first '.' or ':', with trailing spaces
// removed, is a device name in any letter case.
bool names_a_device(const std::wstring& path);
