#pragma once
// One-line ways for a test to run a script text and to switch per-user
// registration on for its own duration.
#include <string>

#include "framework/module_flags.h"
#include "registrar/replacement_map.h"
#include "registrar/script_parser.h"

namespace registrar_testing {

inline HRESULT Register(const std::wstring& script, const CReplacementMap& replacements = CReplacementMap()) {
  CRegScriptParser parser(replacements);
  return parser.ApplyScriptText(script.c_str(), true);
}

inline HRESULT Unregister(const std::wstring& script, const CReplacementMap& replacements = CReplacementMap()) {
  CRegScriptParser parser(replacements);
  return parser.ApplyScriptText(script.c_str(), false);
}

class PerUserMode {
 public:
  explicit PerUserMode(bool on = true) : saved_(perUserRegistration) { perUserRegistration = on; }
  ~PerUserMode() { perUserRegistration = saved_; }
  PerUserMode(const PerUserMode&) = delete;
  PerUserMode& operator=(const PerUserMode&) = delete;

 private:
  bool saved_;
};

}  // namespace registrar_testing
