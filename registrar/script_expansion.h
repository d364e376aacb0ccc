#pragma once
// The pass a registry script goes through before it is parsed: %name% is
// replaced from the map and %% becomes %. Nothing else changes: where a
// classes-root block goes is the parser's choice, made on the root it read.
#include <windows.h>

#include "registrar/replacement_map.h"

// On success *expanded is a new text that the caller frees with
// CoTaskMemFree; on failure it is null. Results: S_OK; E_POINTER (no text or
// no out pointer); E_OUTOFMEMORY; DISP_E_EXCEPTION (a '%' without partner, a
// name not in the map); E_FAIL (a name longer than 31 units).
HRESULT ExpandScriptText(const wchar_t* text, const CReplacementMap& replacements, wchar_t** expanded);
