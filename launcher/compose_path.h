#pragma once
// Builds every path the launcher uses: registry key paths of install records
// and file paths below a record's working directory.
#include <string>

// Joins the non-empty pieces with single backslashes. "/" counts as "\";
// one separator is trimmed at each end of every piece; nothing else changes.
// Throws std::out_of_range("invalid string position") when a piece is a lone
// separator, and std::bad_alloc when memory runs out.
std::wstring compose_path(const std::wstring& c1, const std::wstring& c2,
                          const std::wstring& c3, const std::wstring& c4,
                          const std::wstring& c5);
