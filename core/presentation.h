#pragma once
// The display state of one image of a series as the viewer shows it, and the labels and
// measurements drawn on it. The state lives here so that the study tree can own it
// without a window toolkit; its operations, which read frames and draw on bitmaps
// (QImage, display/canvas.h), are defined by the display library (vrk_display), which
// every caller of them links.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

class QImage;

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

  // Fits the image into a viewport of width x height pixels (the zoom that shows all of
  // it), takes its window (or estimates one for 16-bit images without) and turns the
  // scale ruler off for mammograms. A viewport without area keeps zoom 1.0.
  void Statistics(int32_t width, int32_t height);
  // The window from the histogram of frame n (16-bit frames only).
  void AutoWindow(uint32_t frame);
  void ResetZoom() { zoom = 1.0; }
  // Zoom, window and display mode of another state; nothing else.
  void CopyState(const DCMPresentation& source);
  // Frame n of the image into the whole bitmap (colour when the bitmap is, else grey),
  // with this state's zoom and window and the viewport's pan.
  void Render(QImage& bitmap, int32_t panX, int32_t panY, uint32_t frame) const;

  // The mapping of viewport pixels to image pixels: image = viewport x zoom + offset, the
  // offsets truncated toward zero, for a bitmap of that size and the viewport's pan.
  void Offsets(int32_t bitmapWidth, int32_t bitmapHeight, int32_t panX, int32_t panY, int32_t& offsetX,
               int32_t& offsetY) const;
};

}  // namespace vrk
