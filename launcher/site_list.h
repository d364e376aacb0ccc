#pragma once
// The publisher's list of the sites whose pages may select an install
// record: the "allowed_sites" value of a record's key, as written.
#include <windows.h>

#include <string>
#include <vector>

// The list of an open key: REG_MULTI_SZ, one entry a string, or REG_SZ with
// entries separated by ';'. False when the key has no such value; a value
// of any other type, or an empty one, is present but names no site.
bool read_allowed_sites(HKEY key, std::vector<std::wstring>& entries);
