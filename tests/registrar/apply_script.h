/*
 * Lets a test apply or remove a script text in one call: each helper builds a fresh
 * CRegScriptParser from the replacements and scope, then calls ApplyScriptText with true to
 * register and false to unregister, so no parser state carries from one call to the next.
 */
#pragma once
// One-line ways for a test to run a script text, machine-wide or in a
// scope of its choice.
#include <string>

#include "framework/registration_scope.h"
#include "registrar/replacement_map.h"
#include "registrar/script_parser.h"

namespace registrar_testing {

constexpr RegistrationScope kPerUser{true, false};

inline HRESULT Register(const std::wstring& script, const CReplacementMap& replacements = CReplacementMap(),
                        RegistrationScope scope = {}) {
  CRegScriptParser parser(replacements, scope);
  return parser.ApplyScriptText(script.c_str(), true);
}

inline HRESULT Unregister(const std::wstring& script, const CReplacementMap& replacements = CReplacementMap(),
                          RegistrationScope scope = {}) {
  CRegScriptParser parser(replacements, scope);
  return parser.ApplyScriptText(script.c_str(), false);
}

// The scope-only overloads pass an empty replacement map.
inline HRESULT Register(const std::wstring& script, RegistrationScope scope) {
  return Register(script, CReplacementMap(), scope);
}

inline HRESULT Unregister(const std::wstring& script, RegistrationScope scope) {
  return Unregister(script, CReplacementMap(), scope);
}

}  // namespace registrar_testing
