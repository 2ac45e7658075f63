// The window tests run on Qt's offscreen platform unless told otherwise.
#include <QApplication>
#include <cstdlib>

#include <gtest/gtest.h>

#include "display/numeric_locale.h"
#include "support/skip_status.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return vrk::test::RunAllTestsReportingSkips();
}
