#pragma once
// File versions as the control reports them: four decimal words joined by
// ".", taken from the fixed part of a file's version resource.
#include <windows.h>

#include <cstdint>
#include <string>

// dwFileVersionMS in the high half, dwFileVersionLS in the low; 0 for a file
// without a readable version resource (or one whose version is 0.0.0.0).
std::uint64_t file_version_of(const std::wstring& path);

// "a.b.c.d" for a non-zero version; callers handle 0 themselves.
std::wstring format_version(std::uint64_t version);

// The module this code is linked into: its file version as text, or "" when it has none.
std::wstring own_version();
