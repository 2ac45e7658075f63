#pragma once
// The display state of one image of a series as the viewer shows it, and the labels and
// measurements drawn on it: data only, which the study tree owns without a window
// toolkit. What is done with it (fitting, rendering, the overlay, the annotations and
// the reference lines, all of which read frames and draw on bitmaps) is the display
// library's: display/presentation.h, display/measurements.h, display/reference_lines.h.
//
// Coordinates: viewport pixels map to image pixels by image = viewport x zoom + offset
// (display/presentation.h: Offsets); annotation points are image pixels (column, row).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

namespace vrk {

// One label or measurement: kind 0 text, 1 arrow, 2 rectangle, 3 ellipse, 4 length,
// 5 angle, 6 Cobb angle; four points in image pixel coordinates.
struct Annotation {
  enum Kind { kText = 0, kArrow = 1, kRectangle = 2, kEllipse = 3, kLength = 4, kAngle = 5, kCobbAngle = 6 };
  int kind = 0;
  float x[4] = {0, 0, 0, 0};
  float y[4] = {0, 0, 0, 0};
  bool selected = false;
  bool moving = false;
  int handle = -1;  // -1 the whole annotation, 0 to 3 a point
  bool calibrated = false;
  float value = 0;
  std::string text;

  // The statistics of a region, kept until its box or its image changes: a region's
  // mean and spread are computed once per change, not at every repaint.
  struct RegionStatistics {
    bool valid = false;
    int32_t corners[4] = {0, 0, 0, 0};
    const TImages* image = nullptr;
    double mean = 0, deviation = 0, count = 0;
  } statistics;
};

class DCMPresentation {
 public:
  DCMPresentation() = default;
  DCMPresentation(const DCMPresentation&) = delete;
  DCMPresentation& operator=(const DCMPresentation&) = delete;

  TImages* image = nullptr;  // not owned: the series record owns it
  std::string sopInstanceUID;
  double zoom = 1.0;         // source pixels per viewport pixel
  int windowWidth = 0;
  int windowLevel = 0;
  int displayMode = 0;       // 0 normal, 1 inverted
  std::vector<std::unique_ptr<Annotation>> annotations;
  bool showAnnotations = true;
  bool showScale = true;
  int paperBackground = 0;

  void ResetZoom() { zoom = 1.0; }
  // Zoom, window and display mode of another state; nothing else (a copy of a series
  // takes these, never the image, the annotations or the switches).
  void CopyState(const DCMPresentation& source) {
    zoom = source.zoom;
    windowWidth = source.windowWidth;
    windowLevel = source.windowLevel;
    displayMode = source.displayMode;
  }
};

}  // namespace vrk
