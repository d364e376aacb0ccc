#pragma once
// The publisher's list of the sites whose pages may select an install
// record: the "allowed_sites" value of a record's key, or of any key above
// it up to the records' key, as written.
#include <windows.h>

#include <string>
#include <vector>

// The list of an open key: REG_MULTI_SZ, one entry a string, or REG_SZ with
// entries separated by ';'. False when the key has no such value; a value
// of any other type, or an empty one, is present but names no site.
bool read_allowed_sites(HKEY key, std::vector<std::wstring>& entries);

// The machine's key below which the install records lie.
inline constexpr wchar_t kRecordRoot[] = L"SOFTWARE\\Quendalor";

// The lists met from the records' key down to the record at `record_path`
// (a path below HKLM, read in registry `view`), outermost first. False
// when a key on the way cannot be opened: that record is not known to be
// unlocked.
bool read_lists_on_path(const std::wstring& record_path, REGSAM view, std::vector<std::vector<std::wstring>>& lists);
