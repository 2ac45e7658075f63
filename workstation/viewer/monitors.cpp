/*
 * Asks Qt for the screens and converts their rectangles to ScreenRect for the placement
 * arithmetic. Without a primary screen the rectangle functions return an all-zero rectangle, so
 * callers must expect a width of 0.
 */
#include "workstation/viewer/monitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace vrk {
namespace {

ScreenRect FromQRect(const QRect& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

}  // namespace

std::vector<ScreenRect> MonitorRects() {
  std::vector<ScreenRect> rects;
  for (const QScreen* screen : QGuiApplication::screens()) rects.push_back(FromQRect(screen->geometry()));
  return rects;
}

int MonitorOfWindow(const QWidget& window) {
  // Uses the frame, title bar included; the max turns NearestMonitor's -1 for an empty list into
  // 0.
  return std::max(NearestMonitor(MonitorRects(), FromQRect(window.frameGeometry())), 0);
}

ScreenRect DesktopRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // virtualGeometry spans all screens of the desktop, not just the primary one.
  return screen ? FromQRect(screen->virtualGeometry()) : ScreenRect{};
}

ScreenRect PrimaryMonitorRect() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? FromQRect(screen->geometry()) : ScreenRect{};
}

ScreenRect PrimaryWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? FromQRect(screen->availableGeometry()) : ScreenRect{};
}

}  // namespace vrk
