#pragma once
// The handler's own command line, as the system's open command for the
// scheme builds it: the program, then the link as one quoted argument.
#include <string>

// True when `command_line` holds the program's name and exactly one link
// after it: one quoted text without quotes inside, or one bare text without
// blanks or quotes; `link` then holds it. A link whose quotes or blanks
// would split it into several arguments is refused.
bool single_link(const wchar_t* command_line, std::wstring& link);
