// The viewers on desktops of one, two and three monitors (screens<n>.json, run once per
// desktop with VRK_TEST_MONITORS = n; skipped otherwise).
#include <QApplication>

#include "monitors_fixture.h"
#include "viewer_fixture.h"
#include "workstation/viewer_report_window.h"

namespace vrk::test {
namespace {

using ViewerMonitorsTest = OnConfiguredDesktop<ViewerFixture>;

TEST_F(ViewerMonitorsTest, EachViewerFillsTheMonitorItIsGiven) {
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
  // Where the viewers are placed, before the window system has had its say.
  const QRect firstPlaced = first.geometry(), secondPlaced = second.geometry();
  ASSERT_TRUE(WaitFor([&] { return first.cellsReady; }));
  if (monitors == 1) {
    EXPECT_TRUE(first.isMaximized());
    EXPECT_FALSE(second.isVisible());
  } else {
    EXPECT_EQ(firstPlaced, Geometry(rects[1])) << "after events: " << first.geometry().y();
    // The cells fill what the tool bar and the thumbnail column leave.
    EXPECT_EQ(first.Cell(0)->geometry(), QRect(160, 65, rects[1].width - 160, rects[1].height - 65));
  }
  if (monitors == 3) {
    ASSERT_TRUE(second.isVisible());
    EXPECT_EQ(secondPlaced, Geometry(rects[2]));
    SaveScreenshot(second, "viewer_1_on_third_monitor");
  } else {
    EXPECT_FALSE(second.isVisible());
  }
  first.close();
  EXPECT_FALSE(second.isVisible());
}

// The report editor opens on the monitor of the viewer that opened it, wholly inside
// it and below the viewer's tool bar, on every desktop.
TEST_F(ViewerMonitorsTest, TheReportEditorOpensOnTheViewersMonitorBelowItsToolBar) {
  const int monitor = monitors - 1;
  TViewerFrm viewer(services.settingsFile, 0);
  viewer.SetPrompt(&prompt);
  viewer.SetReportHooks(ViewerReportHooks(services));
  viewer.OpenStudy(One(MakeStudy({{"1.2.30.3"}})), monitor);
  ASSERT_TRUE(WaitFor([&] { return viewer.cellsReady; }));
  viewer.ReportBtnClick();
  QWidget* editor = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->objectName() == "ReportForm" && window->isVisible()) editor = window;
  ASSERT_NE(editor, nullptr);
  QApplication::processEvents();
  const QRect screen = Geometry(rects[static_cast<size_t>(monitor)]);
  const QRect bar(viewer.ToolBar1->mapToGlobal(QPoint(0, 0)), viewer.ToolBar1->size());
  const QRect frame = editor->frameGeometry();
  EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  EXPECT_GT(frame.top(), bar.bottom());
  EXPECT_EQ(frame.right(), screen.right());
  editor->close();
  viewer.close();
}

}  // namespace
}  // namespace vrk::test
