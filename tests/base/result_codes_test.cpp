// Platform status codes as result codes.
#include "base/result_codes.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultCodes, StatusCodesBecomeWin32ResultCodes) {
  EXPECT_EQ(HResultFromStatus(0), S_OK);
  EXPECT_EQ(HResultFromStatus(ERROR_FILE_NOT_FOUND), static_cast<HRESULT>(0x80070002));
  // 0x12345 keeps only its low 16 bits, 0x2345, under the Win32 facility. A value that is already
  // negative, like E_FAIL, passes through unchanged.
  EXPECT_EQ(HResultFromStatus(0x12345), static_cast<HRESULT>(0x80072345));
  EXPECT_EQ(HResultFromStatus(static_cast<LONG>(E_FAIL)), E_FAIL);
}

}  // namespace
