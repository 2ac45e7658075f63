#pragma once
// The arithmetic of the viewer's pointer tools and the tables of its menus: how a drag
// changes window/level and zoom, the measurement items with what they make of the Ruler
// button, the cine rates and the single-key shortcuts. Plain code, without windows.
#include <string>

namespace vrk {

// Window and level after a window/level drag from (lastX, lastY) to (x, y): each pixel
// up raises the level by width / 500 (when the width exceeds 500, else by 1), each
// pixel right widens the window by level / 500 (when the level exceeds 500, else by 1);
// a width below 1 becomes 1.
void DragWindowLevel(int& width, int& level, int lastX, int lastY, int x, int y);

// The zoom (image pixels per cell pixel) after a zoom drag: up and left magnify, down
// and right reduce, 1/100 a pixel; kept within 0.1 to 10.
double DragZoom(double zoom, int lastX, int lastY, int x, int y);

// A right-button drag moves window/level only within this many pixels per event: a
// larger jump between two events changes nothing.
inline constexpr int kRightDragJump = 30;

// The items of the measurement menu: the kind of annotation they draw and what the
// Ruler button shows while they are checked.
struct MeasureItem {
  const char* name;     // the menu item's object name
  const char* caption;  // the item's text
  int kind;             // Annotation::Kind
  int imageIndex;
  const char* buttonCaption;
  const char* buttonHint;
};
inline constexpr MeasureItem kMeasureItems[] = {
    {"Length1", "Length", 4, 6, "Ruler", "Ruler"},
    {"Angle1", "Angle", 5, 7, "Angle", "Angle"},
    {"CobbAngle1", "Cobb Angle", 6, 7, "Cobb", "Cobb Angle"},
    {"Ellipse1", "Ellipse", 3, 8, "Ellipse", "Ellipse ROI"},
    {"Rectangle1", "Rectangle", 2, 9, "Rect", "Rectangle ROI"},
    {"Text1", "Text ", 0, 18, "Text", "Text Label"},
    {"Arrow1", "Arrow", 1, 17, "Arrow", "Arrow"},
};

// The cine rate items and the interval of the cine timer they set (milliseconds). The
// Play button starts the cine at kPlayInterval whichever rate is checked.
struct CineRate {
  const char* name;
  const char* caption;
  int interval;
};
inline constexpr CineRate kCineRates[] = {
    {"N5fs1", "5 f/s", 200},   {"N101", "10 f/s", 100},  {"N15fs1", "15 f/s", 66},
    {"N20fs1", "20 f/s", 50},  {"N25fs1", "25 f/s", 40}, {"N30fs1", "30 f/s", 33},
};
inline constexpr int kPlayInterval = 100;
inline constexpr int kCheckedCineRate = 3;  // "20 f/s"

// The warning of the Ruler button for a projection image whose imager pixel spacing and
// pixel spacing differ (both given) while no calibration says which holds; empty when
// there is nothing to warn about.
std::string SpacingWarning(const std::string& modality, const std::string& calibrationMark,
                           double imagerPixelSpacing, double pixelSpacing);

// Frame stepping of a multi-frame image: the next frame index by `step` among the
// frames loaded so far, or -1 when the step leaves them (the image then changes).
int StepFrame(int frame, int step, int loadedFrames);

}  // namespace vrk
