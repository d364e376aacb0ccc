// The module object's lock count and term functions, which a host cannot
// reach through the exports.
#include <gtest/gtest.h>

#include <string>

#include "framework/module.h"
#include "unit_module.h"

namespace {

// A module of its own for each test; the program's module is restored after.
class ModuleObject : public ::testing::Test {
 protected:
  ~ModuleObject() override { g_module = &unitModule; }
  CModuleBase module_;
};

std::string trail;

void note(DWORD_PTR argument) { trail += static_cast<char>(argument); }

TEST_F(ModuleObject, LockCountsAndHasNoLowerBound) {
  EXPECT_EQ(g_module, &module_);
  EXPECT_EQ(module_.Lock(), 1);
  EXPECT_EQ(module_.Lock(), 2);
  EXPECT_EQ(module_.Unlock(), 1);
  EXPECT_EQ(module_.GetLockCount(), 1);
  EXPECT_EQ(module_.Unlock(), 0);
  EXPECT_EQ(module_.Unlock(), -1);
  EXPECT_EQ(module_.Lock(), 0);
}

TEST_F(ModuleObject, TermRunsTheFunctionsNewestFirstOnce) {
  trail.clear();
  for (char c : {'a', 'b', 'c'}) ASSERT_EQ(module_.AddTermFunction(&note, static_cast<DWORD_PTR>(c)), S_OK);
  module_.Term();
  EXPECT_EQ(trail, "cba");
  module_.Term();
  EXPECT_EQ(trail, "cba");
  EXPECT_EQ(module_.AddTermFunction(&note, 'd'), E_INVALIDARG) << "the module is terminated";
}

TEST_F(ModuleObject, TermFunctionsMayBeAddedWhileHoldingDataLock) {
  trail.clear();
  {
    CModuleBase::DataLockGuard held(module_);
    CModuleBase::DataLockGuard again(module_);
    EXPECT_EQ(module_.AddTermFunction(&note, 'x'), S_OK);
  }
  module_.Term();
  EXPECT_EQ(trail, "x");
}

}  // namespace
