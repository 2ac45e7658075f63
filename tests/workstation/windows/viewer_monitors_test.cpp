// The viewers on desktops of one, two and three monitors (screens<n>.json, run once per
// desktop with VRK_TEST_MONITORS = n; skipped otherwise).
#include <cstdlib>

#include "viewer_fixture.h"
#include "workstation/monitors.h"

namespace vrk::test {
namespace {

class ViewerMonitorsTest : public ViewerFixture {
 protected:
  void SetUp() override {
    const char* count = std::getenv("VRK_TEST_MONITORS");
    if (count == nullptr) GTEST_SKIP() << "runs on the configured desktops only";
    monitors = std::atoi(count);
  }
  int monitors = 0;
};

TEST_F(ViewerMonitorsTest, EachViewerFillsTheMonitorItIsGiven) {
  const std::vector<ScreenRect> rects = MonitorRects();
  ASSERT_EQ(static_cast<int>(rects.size()), monitors);
  // The main window on monitor 0: the View action's placement.
  const ViewerMonitors placed = ViewActionMonitors(monitors, 0, 0);
  TViewerFrm first(services.settingsFile, 0);
  TViewerFrm second(services.settingsFile, 1);
  first.SetOtherViewer(&second);
  second.SetOtherViewer(&first);
  std::vector<std::unique_ptr<DCMStudy>> one;
  one.push_back(MakeStudy({{"1.2.30.1"}}));
  if (placed.viewer1 >= 0) {
    std::vector<std::unique_ptr<DCMStudy>> copy;
    copy.push_back(MakeStudy({{"1.2.30.2"}}));
    second.OpenStudy(std::move(copy), placed.viewer1);
  }
  first.OpenStudy(std::move(one), placed.viewer0);
  ASSERT_TRUE(WaitFor([&] { return first.cellsReady; }));
  auto geometry = [](const ScreenRect& r) { return QRect(r.left, r.top, r.width, r.height); };
  if (monitors == 1) {
    EXPECT_TRUE(first.isMaximized());
    EXPECT_FALSE(second.isVisible());
  } else {
    EXPECT_EQ(first.geometry(), geometry(rects[1]));
    // The cells fill what the tool bar and the thumbnail column leave.
    EXPECT_EQ(first.Cell(0)->geometry(), QRect(160, 65, rects[1].width - 160, rects[1].height - 65));
  }
  if (monitors == 3) {
    ASSERT_TRUE(second.isVisible());
    EXPECT_EQ(second.geometry(), geometry(rects[2]));
    SaveScreenshot(second, "viewer_1_on_third_monitor");
  } else {
    EXPECT_FALSE(second.isVisible());
  }
  first.close();
  EXPECT_FALSE(second.isVisible());
}

}  // namespace
}  // namespace vrk::test
