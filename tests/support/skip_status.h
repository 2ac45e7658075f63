#pragma once
// The exit status of a test program: a program whose tests all passed but some of
// which were skipped (GTEST_SKIP) ends with 77, which CTest reports as skipped
// (SKIP_RETURN_CODE 77) rather than as passed. CI then sees every skip and fails on
// those it does not allow (scripts/check-skips.py).
#include <gtest/gtest.h>

namespace vrk::test {

inline constexpr int kSkippedExitStatus = 77;

inline int RunAllTestsReportingSkips() {
  const int result = RUN_ALL_TESTS();
  if (result == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) return kSkippedExitStatus;
  return result;
}

}  // namespace vrk::test
