/*
 * Plain rectangle and index arithmetic for placing windows, with no calls to the window system.
 * NearestMonitor compares overlaps first and distances only when nothing overlaps.
 * ViewActionMonitors handles three monitors itself and leaves other counts to SingleViewerMonitor.
 */
#include "workstation/viewer/monitor_placement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vrk {
namespace {

// The shared area in pixels, 0 when the rectangles only touch. Edges are added in 64 bits so that
// large coordinates cannot overflow.
int64_t Overlap(const ScreenRect& a, const ScreenRect& b) {
  const int64_t width = std::min<int64_t>(int64_t{a.left} + a.width, int64_t{b.left} + b.width) -
                        std::max(a.left, b.left);
  const int64_t height = std::min<int64_t>(int64_t{a.top} + a.height, int64_t{b.top} + b.height) -
                         std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

// The squared distance between the rectangles (0 when they touch or overlap).
int64_t Distance(const ScreenRect& a, const ScreenRect& b) {
  const auto gap = [](int64_t start1, int64_t end1, int64_t start2, int64_t end2) {
    // At most one difference is positive: spans 0 to 1920 and 2000 to 2400 give 2000 - 1920 = 80.
    return std::max<int64_t>({0, start2 - end1, start1 - end2});
  };
  const int64_t dx = gap(a.left, int64_t{a.left} + a.width, b.left, int64_t{b.left} + b.width);
  const int64_t dy = gap(a.top, int64_t{a.top} + a.height, b.top, int64_t{b.top} + b.height);
  return dx * dx + dy * dy;
}

}  // namespace

ScreenRect BelowToolBar(const ScreenRect& workArea, int keepClearBottom, int width, int height) {
  // The wanted start, moved so that the length fits into the area (at its start when
  // it cannot).
  const auto inside = [](int wanted, int length, int areaStart, int areaLength) {
    // The max with 0 keeps the upper limit from falling below the lower one, which std::clamp
    // requires. In an area 1040 high starting at 0, a window 1000 high wanted at 100 moves up to
    // 40.
    return std::clamp(wanted, areaStart, areaStart + std::max(0, areaLength - length));
  };
  return {inside(workArea.left + workArea.width - width, width, workArea.left, workArea.width),
          inside(keepClearBottom, height, workArea.top, workArea.height), width, height};
}

int NearestMonitor(const std::vector<ScreenRect>& monitors, const ScreenRect& window) {
  int best = -1;
  int64_t bestOverlap = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t overlap = Overlap(monitors[i], window);
    // The strict comparison leaves the first monitor in the list as the winner of a tie.
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) return best;
  // Also reached by a window of zero size, which overlaps nothing but has distance 0 to the
  // monitor it lies in.
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t distance = Distance(monitors[i], window);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

ViewerMonitors ViewActionMonitors(int monitorCount, int mainMonitor, int current0) {
  if (monitorCount == 3) {
    if (mainMonitor == 0) return {1, 2};
    if (mainMonitor == 1) return {0, 2};
    // Taken for main monitor 2 and for any other number.
    return {0, 1};
  }
  return {SingleViewerMonitor(monitorCount, mainMonitor, current0), -1};
}

int SingleViewerMonitor(int monitorCount, int mainMonitor, int current) {
  if (monitorCount < 2) return current;
  return mainMonitor == 0 ? 1 : 0;
}

bool ScalesForTallDesktop(int desktopHeight) { return desktopHeight > 1200; }

int ScaleBy(int value, int multiplier, int divisor) {
  if (divisor == 0) return value;
  // The product is formed in 64 bits; 101 x 3 / 2 gives 151, and -101 gives -151.
  return static_cast<int>(int64_t{value} * multiplier / divisor);
}

}  // namespace vrk
