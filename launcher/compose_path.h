#pragma once
// Builds every path the launcher uses: registry key paths of install records
// and file paths below a record's working directory.
#include <exception>
#include <string>

// A path piece that is a lone separator: the request is refused and
// nothing is touched. Its text is the one the platform's string class gives
// for the same slip.
class PathRefused : public std::exception {
 public:
  const char* what() const noexcept override { return "invalid string position"; }
};

// Joins the non-empty pieces with single backslashes. "/" counts as "\";
// one separator is trimmed at each end of every piece; nothing else changes.
// Throws PathRefused when a piece is a lone separator, and std::bad_alloc
// when memory runs out.
std::wstring compose_path(const std::wstring& c1, const std::wstring& c2,
                          const std::wstring& c3, const std::wstring& c4,
                          const std::wstring& c5);
