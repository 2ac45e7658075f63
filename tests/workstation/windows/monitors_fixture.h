#pragma once
// The set-up of the tests that run once per desktop of screens<n>.json: ctest gives the
// desktop's monitor count in VRK_TEST_MONITORS (and Qt's offscreen platform the desktop
// itself); without it they are skipped. Wraps the fixture a test needs (the program's,
// the viewer's).
#include <QRect>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "workstation/viewer/monitors.h"

namespace vrk::test {

template <class Fixture>
class OnConfiguredDesktop : public Fixture {
 protected:
  void SetUp() override {
    Fixture::SetUp();
    const char* count = std::getenv("VRK_TEST_MONITORS");
    if (count == nullptr) GTEST_SKIP() << "runs on the configured desktops only";
    monitors = std::atoi(count);
    rects = MonitorRects();
    // The desktop is the one the count names.
    ASSERT_EQ(static_cast<int>(rects.size()), monitors);
  }

  static QRect Geometry(const ScreenRect& rect) { return QRect(rect.left, rect.top, rect.width, rect.height); }

  int monitors = 0;
  std::vector<ScreenRect> rects;
};

}  // namespace vrk::test
