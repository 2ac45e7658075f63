#pragma once
// Where the windows go on a desktop of one or more monitors. Monitors are numbered
// as the window system lists them, from 0.
#include <vector>

namespace vrk {

struct ScreenRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

// The monitor that holds the largest part of the window; for a window on none, the
// monitor nearest to it. -1 without monitors.
int NearestMonitor(const std::vector<ScreenRect>& monitors, const ScreenRect& window);

// The monitors of the two viewers, -1 where a viewer is not placed.
struct ViewerMonitors {
  int viewer0 = -1;
  int viewer1 = -1;
  bool operator==(const ViewerMonitors&) const = default;
};

// The View action: with one monitor viewer 0 keeps `current0`; with two (or more than
// three) viewer 0 goes to the first monitor the main window is not on; with three both
// viewers go to the two monitors the main window is not on, in order. Viewer 1 is
// placed only with three monitors.
ViewerMonitors ViewActionMonitors(int monitorCount, int mainMonitor, int current0);

// A viewer opened by a double click: with two or more monitors monitor 1 when the main
// window is on monitor 0, else monitor 0; with one monitor it keeps `current`.
int SingleViewerMonitor(int monitorCount, int mainMonitor, int current);

// Where a window whose frame is `width` x `height` opens beside a viewer: in the work
// area of the viewer's monitor, at its right edge and just below the viewer's tool bar
// (whose bottom edge is `keepClearBottom`), so that the tool bar stays in sight. The
// window lies wholly inside the area: one too high for the room below the tool bar
// moves up over it, one larger than the area takes its top-left corner.
ScreenRect BelowToolBar(const ScreenRect& workArea, int keepClearBottom, int width, int height);

// The main window is scaled up on a desktop higher than 1200 pixels.
bool ScalesForTallDesktop(int desktopHeight);

// `value` x multiplier / divisor in integer arithmetic, truncated; the value itself
// for a divisor of 0.
int ScaleBy(int value, int multiplier, int divisor);

}  // namespace vrk
