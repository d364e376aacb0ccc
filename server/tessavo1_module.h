#pragma once
// Tessavo1.dll's module object: the framework's DLL module with the
// replacements this library's scripts use.
#include "framework/module.h"

class CTessavo1Module : public CDllModuleT<CTessavo1Module> {
 public:
  // "APPID": the library's application identifier.
  HRESULT AddCommonReplacements(IScriptRegistrar* registrar) noexcept override;
};
