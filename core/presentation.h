#pragma once
// The display state of one image of a series as the viewer shows it, and the labels and
// measurements drawn on it. The drawing itself belongs to the display layer; the state
// lives here so that the study tree can own it without a window toolkit.
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

namespace vrk {

// One label or measurement: kind 0 text, 1 arrow, 2 rectangle, 3 ellipse, 4 length,
// 5 angle, 6 Cobb angle; four points in image pixel coordinates.
struct Annotation {
  int kind = 0;
  double x[4] = {0, 0, 0, 0};
  double y[4] = {0, 0, 0, 0};
  bool selected = false;
  bool moving = false;
  int handle = -1;  // -1 the whole annotation, 0 to 3 a point
  bool calibrated = false;
  double value = 0;
  std::string text;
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
};

}  // namespace vrk
