#pragma once
// What a registration of a script would touch, told in the script's order
// by a parser that reads the script without touching the registry.
#include <windows.h>

class IScriptSurvey {
 public:
  // A root block begins: its key is `path` below the predefined `root`
  // ("" for the root itself), as registration would open it.
  virtual void OnRoot(HKEY root, const wchar_t* path) = 0;
  // A key entry of the current key opens; `owned` is false for "NoRemove".
  // Every OnKey is followed by its OnKeyEnd.
  virtual void OnKey(const wchar_t* name, bool owned) = 0;
  virtual void OnKeyEnd() = 0;
  // A value of the current key is written; null names the default value.
  virtual void OnValue(const wchar_t* name) = 0;
  // A subkey of the current key is removed with everything below it.
  virtual void OnRemoveTree(const wchar_t* name) = 0;

 protected:
  ~IScriptSurvey() = default;
};
