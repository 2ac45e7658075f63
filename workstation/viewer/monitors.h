#pragma once
// The monitors of the desktop as the window system lists them.
#include <QWidget>
#include <vector>

#include "workstation/viewer/monitor_placement.h"

namespace vrk {

// Each monitor's rectangle in desktop coordinates, in the window system's order.
std::vector<ScreenRect> MonitorRects();

// The monitor nearest to a window (NearestMonitor); 0 when the desktop lists none.
int MonitorOfWindow(const QWidget& window);

// The whole desktop (all monitors), the primary monitor, and its work area (without
// panels and task bars).
ScreenRect DesktopRect();
ScreenRect PrimaryMonitorRect();
ScreenRect PrimaryWorkArea();

}  // namespace vrk
