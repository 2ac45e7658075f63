/*
 * Checks the placement arithmetic on plain numbers, so no real screens or windows are needed.
 * Monitors are indexes from 0, with -1 for none, and rectangles hold left, top, width and height
 * in one desktop space, where a monitor left of the first has negative coordinates. The tests
 * share no state and can run in any order.
 */
#include "workstation/viewer/monitor_placement.h"

#include <gtest/gtest.h>

namespace vrk {
namespace {

TEST(MonitorPlacementTest, TheViewersGoWhereTheMainWindowIsNot) {
  struct Case {
    int monitors, main, current0;
    ViewerMonitors want;
  };
  // With two or three monitors the main window's is skipped and the others are given out in
  // ascending order: with main on 1 of three, the viewers get 0 and 2.
  for (const Case& c : std::vector<Case>{{1, 0, 0, {0, -1}},
                                         {1, 0, 1, {1, -1}},  // one monitor: unchanged
                                         {2, 0, 0, {1, -1}},
                                         {2, 1, 1, {0, -1}},
                                         {3, 0, 0, {1, 2}},
                                         {3, 1, 0, {0, 2}},
                                         {3, 2, 0, {0, 1}},
                                         {4, 0, 0, {1, -1}},  // viewer 1 needs exactly three
                                         {4, 3, 0, {0, -1}}}) {
    EXPECT_EQ(ViewActionMonitors(c.monitors, c.main, c.current0), c.want)
        << c.monitors << " monitors, main on " << c.main;
  }
  EXPECT_EQ(SingleViewerMonitor(1, 0, 0), 0);
  EXPECT_EQ(SingleViewerMonitor(2, 0, 0), 1);
  EXPECT_EQ(SingleViewerMonitor(3, 2, 1), 0);
}

TEST(MonitorPlacementTest, AWindowBelongsToTheMonitorHoldingMostOfIt) {
  const std::vector<ScreenRect> monitors = {
      {0, 0, 1920, 1080}, {1920, 0, 1600, 1200}, {-1280, 0, 1280, 1024}};
  struct Case {
    ScreenRect window;
    int want;
  };
  // The window at 1800 ends at 2600, so 120 of its columns lie on monitor 0 and 680 on monitor 1;
  // from 1500 it is 420 against 380.
  for (const Case& c : std::vector<Case>{{{100, 100, 800, 600}, 0},
                                         {{1800, 100, 800, 600}, 1},   // mostly on 1
                                         {{1500, 100, 800, 600}, 0},   // mostly on 0
                                         {{-600, 0, 800, 600}, 2},
                                         {{5000, 5000, 100, 100}, 1},  // on none: nearest
                                         {{-3000, 10, 100, 100}, 2}}) {
    EXPECT_EQ(NearestMonitor(monitors, c.window), c.want)
        << c.window.left << "," << c.window.top;
  }
  EXPECT_EQ(NearestMonitor({}, {0, 0, 10, 10}), -1);
}

TEST(MonitorPlacementTest, OnlyADesktopHigherThan1200IsScaled) {
  EXPECT_FALSE(ScalesForTallDesktop(1080));
  EXPECT_FALSE(ScalesForTallDesktop(1200));
  EXPECT_TRUE(ScalesForTallDesktop(1201));
  // The quotient is truncated: 11 * 1400 / 520 is 29.6 and gives 29. A zero divisor leaves the
  // value unchanged.
  EXPECT_EQ(ScaleBy(90, 800, 520), 138);
  EXPECT_EQ(ScaleBy(11, 1400, 520), 29);
  EXPECT_EQ(ScaleBy(11, 3, 0), 11);
  EXPECT_EQ(ScaleBy(2000000, 3000, 2000), 3000000);  // no overflow in between
}

// A window beside a viewer: right-aligned in the monitor's work area below the
// viewer's tool bar, and always wholly inside the area.
TEST(MonitorPlacementTest, AWindowOpensBelowTheToolBarAndWhollyInside) {
  const ScreenRect area{1920, 0, 1600, 1160};
  struct Case {
    const char* what;
    int clearBottom, width, height;
    ScreenRect want;
  };
  // The area's right edge is 1920 + 1600 = 3520, so a width of 510 starts at 3010; a height of
  // 1150 starts at 1160 - 1150 = 10. An oversized window keeps its size.
  for (const Case& c : std::vector<Case>{
           {"below the tool bar, at the right", 65, 510, 400, {3010, 65, 510, 400}},
           {"too high for the room below: up over the bar", 65, 510, 1150, {3010, 10, 510, 1150}},
           {"higher than the area: at its top", 65, 510, 1300, {3010, 0, 510, 1300}},
           {"wider than the area: at its left", 65, 1700, 400, {1920, 65, 1700, 400}},
           {"a bar above the area", -100, 510, 400, {3010, 0, 510, 400}},
           {"a bar below the area", 1400, 510, 400, {3010, 760, 510, 400}},
       })
    EXPECT_EQ(BelowToolBar(area, c.clearBottom, c.width, c.height), c.want) << c.what;
}

}  // namespace
}  // namespace vrk
