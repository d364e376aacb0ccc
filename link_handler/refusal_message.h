#pragma once
// What the player reads when a link starts nothing: the record and the
// reason in plain words, never the link's own text.
#include <string>

#include "link_handler/link_outcome.h"

// The window's title.
extern const wchar_t kMessageTitle[];

// The message for a refused or failed link; "" for a started one.
std::wstring refusal_message(const LinkResult& result);
