#pragma once
// The shell hands a batch file to the command interpreter together with its
// parameters, and the interpreter acts on the characters below wherever
// they stand, quotes or no quotes. A page's text must never become such a
// command, so a batch file is started only with parameters free of them.
#include <string>

// True when `program` names a batch file: its extension, once the trailing
// dots and spaces the platform drops from a file name are gone, is ".bat"
// or ".cmd" in any letter case.
bool is_batch_file(const std::wstring& program);

// True when `parameters` holds a character the command interpreter acts on
// (& | < > ^ % ! " ( )) or any control character, line breaks included.
// A character counts also as every ASCII character the ANSI code page
// turns it into, since a conversion on the way may best-fit it into one.
bool has_interpreter_metacharacter(const std::wstring& parameters);

// True when the quoted program, a space and the parameters fit in the
// interpreter's line of 8191 characters. A longer line is cut on Windows,
// and overruns the interpreter's buffer under Wine.
bool fits_interpreter_line(const std::wstring& program, const std::wstring& parameters);
