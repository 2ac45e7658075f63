// Run once per desktop of screens<n>.json (n = VRK_TEST_MONITORS); skipped otherwise.
#include "monitors_fixture.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

using MonitorsTest = OnConfiguredDesktop<ProgramFixture>;

// Places one window on each monitor in turn. With several monitors the first viewer must avoid
// that monitor; with a single one it must still get a monitor, so only -1 is ruled out.
TEST_F(MonitorsTest, EachMonitorHoldsTheWindowsPlacedOnItAndTheViewersGoElsewhere) {
  EXPECT_EQ(rects[0], (ScreenRect{0, 0, 1920, monitors == 1 ? 1200 : 1080}));
  QWidget window;
  for (int on = 0; on < monitors; ++on) {
    const ScreenRect& rect = rects[static_cast<size_t>(on)];
    window.setGeometry(rect.left + 100, rect.top + 100, 800, 600);
    window.show();
    EXPECT_EQ(MonitorOfWindow(window), on);
    const ViewerMonitors viewers = ViewActionMonitors(monitors, on, 0);
    EXPECT_NE(viewers.viewer0, monitors > 1 ? on : -1);
    // On three monitors the window and the two viewers each have their own; on fewer there is no
    // second viewer, shown by -1.
    if (monitors == 3) {
      EXPECT_NE(viewers.viewer1, on);
      EXPECT_NE(viewers.viewer1, viewers.viewer0);
    } else {
      EXPECT_EQ(viewers.viewer1, -1);
    }
  }
}

TEST_F(MonitorsTest, TheMainWindowIsScaledOnlyOnADesktopHigherThan1200) {
  const bool tall = DesktopRect().height > 1200;
  EXPECT_EQ(tall, monitors == 2);  // the two-monitor desktop is 1201 high
  StartProgram();
  TFindForm& form = *windows->FindForm;
  if (!tall) {
    EXPECT_EQ(form.Panel1->width(), 90);
    EXPECT_EQ(form.font().pixelSize(), 11);
    return;
  }
  // The design height 520 against two thirds of the work area, 1080 * 2 / 3 = 720.
  EXPECT_EQ(form.Panel1->width(), 90 * 720 / 520);
  // Multiplying before the integer division keeps the fraction: 75 * 720 / 520 gives 103 and 45 *
  // 720 / 520 gives 62, whereas 720 / 520 alone would be 1.
  EXPECT_EQ(form.EndBtn->size(), QSize(75 * 720 / 520, 45 * 720 / 520));
  EXPECT_EQ(form.font().pixelSize(), 11 * 720 / 520);
  EXPECT_EQ(form.size(), QSize(1920, 1080));
  form.show();
  SaveScreenshot(form, "main_window_scaled");
}

}  // namespace
}  // namespace vrk::test
