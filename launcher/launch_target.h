#pragma once
// What the shell will actually run when asked to open a record's "start":
// the text as the shell reads it (one pair of surrounding quotes, a file:
// address, a relative name, a short name, trailing dots and spaces, a
// shortcut), followed to the file, and that file's way of being run.
#include <string>

struct LaunchTarget {
  // True when the parameters may reach the command interpreter: a batch
  // file, the interpreter itself, a file type whose registered command runs
  // it, or anything that could not be told with confidence.
  bool through_interpreter = true;
  // The longest program text met on the way, with a shortcut's own
  // arguments: what the interpreter's line must make room for.
  std::wstring program;
};

// Reads `start` as the shell would with `directory` as its working folder.
// Shortcuts are read through the platform's shell link object, so the
// calling thread should have COM initialised; without it a shortcut is not
// told and counts as reaching the interpreter. May throw std::bad_alloc.
LaunchTarget resolve_launch_target(const std::wstring& start, const std::wstring& directory);
