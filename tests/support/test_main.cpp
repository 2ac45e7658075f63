/*
 * Hands the command line to GoogleTest, then returns the skip-aware status.
 */
#include <gtest/gtest.h>

#include "support/skip_status.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return vrk::test::RunAllTestsReportingSkips();
}
