#pragma once
// Addresses as the platform's own parser reads them: what a guard judges is
// what the platform will use, not the text that names it.
#include <windows.h>
#include <urlmon.h>

#include <string>

#include "base/com_ptr.h"

// `text` parsed with the parser's `flags`; holds nothing when the parser
// refuses it. Throws std::bad_alloc when the parser ran out of memory.
ComPtr<IUri> parse_address(const std::wstring& text, DWORD flags);

// One property of a parsed address as the parser read it; "" when it has none.
std::wstring address_part(IUri* uri, Uri_PROPERTY property);
