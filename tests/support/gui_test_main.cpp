// The main of test programs that draw text or use other parts of QtGui that need an
// application object: one QGuiApplication on the offscreen platform (no screen needed)
// unless the environment names another.
#include <gtest/gtest.h>

#include "display/numeric_locale.h"
#include "support/skip_status.h"

#include <QGuiApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  vrk::KeepNumbersInTheCLocale();
  return vrk::test::RunAllTestsReportingSkips();
}
