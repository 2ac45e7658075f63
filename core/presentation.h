#pragma once
// The display state of one image of a series as the viewer shows it, and the labels and
// measurements drawn on it. The state lives here so that the study tree can own it
// without a window toolkit; its operations, which read frames and draw on bitmaps
// (QImage, display/canvas.h), are defined by the display library (vrk_display), which
// every caller of them links.
//
// Coordinates: viewport pixels map to image pixels by image = viewport x zoom + offset
// (DCMPresentation::Offsets); annotation points are image pixels (column, row).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/decoded_image.h"

class QImage;

namespace vrk {

class Canvas;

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

  // Draws the annotation with the viewport's offsets and zoom; paper background 0 is
  // white text on black, anything else black on white.
  void Draw(Canvas& canvas, int32_t offsetX, int32_t offsetY, float zoom, int paperBackground);
  // True when the viewport point (x, y) catches the annotation: sets moving, the caught
  // handle, and toggles selected when the whole annotation was caught.
  bool HitTest(const QImage& bitmap, float px, float py, int32_t offsetX, int32_t offsetY, float zoom);
  // The distance to the nearest of the four points (viewport pixels) and, in handle, its
  // index, or -1 when it is more than 15 pixels away.
  float NearestHandle(float px, float py, int32_t offsetX, int32_t offsetY, float zoom);
  // The distance from P to the segment A-B as the hit test measures it; 99999.9 when the
  // foot lies outside the segment and more than 10 pixels from both ends.
  static float SegmentDistance(float px, float py, float ax, float ay, float bx, float by);
  // Moves the caught point, or all four, by a viewport displacement.
  void Move(float dx, float dy, float zoom);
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

  // Overlay texts: the corner texts of frame n; with the second level the longer ones.
  void DrawOverlay(QImage& bitmap, uint32_t frame, bool secondLevel) const;
  // The CT and MR technique lines below line position y of the left column.
  void DrawCTBlock(Canvas& canvas, int32_t y) const;
  void DrawMRBlock(Canvas& canvas, int32_t y) const;
  // The whole overlay of a mammogram, placed by its laterality.
  void DrawMGOverlay(Canvas& canvas, uint32_t frame) const;

  // Annotations, created from viewport points (the bitmap gives the viewport's size).
  void AddText(const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY, const std::string& text);
  void AddArrow(const QImage& bitmap, int32_t tipX, int32_t tipY, int32_t tailX, int32_t tailY, int32_t panX,
                int32_t panY, const std::string& text);
  void AddShape(const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t panX, int32_t panY,
                int kind);
  void AddLength(const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t panX, int32_t panY);
  void AddAngle(const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                int32_t panX, int32_t panY);
  void AddCobbAngle(const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    int32_t x3, int32_t y3, int32_t panX, int32_t panY);
  // The length between two viewport points: millimetres by the spacing pair when the
  // image is calibrated (and calibrated set), else image pixels.
  double Distance(Annotation& annotation, double x0, double y0, double x1, double y1) const;
  // The angle at point 1 between points 0 and 2, in degrees; 0 when degenerate.
  double Angle(const Annotation& annotation) const;
  // Deletes the annotations of a kind: all of them, or those selected or moving.
  void DeleteAnnotations(bool all, int kind);
  bool HitTest(const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY);
  void UpdateMeasurements(const QImage& bitmap, int32_t dx, int32_t dy, int32_t panX, int32_t panY);
  void DrawAnnotations(QImage& bitmap, int32_t panX, int32_t panY);
  // Mean of the modality values of a rectangle's or ellipse's pixels in frame n (image
  // corners); count and standard deviation through the references.
  double RoiStatistics(bool rectangle, int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool isSigned,
                       uint32_t frame, double& count, double& deviation) const;

  // Reference lines: the plane of this image (normal n and d, n . P + d = 0 on it); the
  // border positions of this image where it crosses another plane (at most two, into
  // points[0..1][0..2]; the number found); the segment P-Q drawn on this image's bitmap.
  void PlaneNormal(double& nx, double& ny, double& nz, double& d) const;
  int ReferenceLine(double nx, double ny, double nz, double d, double points[2][3]) const;
  void DrawProjectedLine(QImage& bitmap, const double p[3], const double q[3], int32_t panX, int32_t panY) const;
};

// The construction lines of a Cobb angle (red, between the perpendiculars of the two
// lines through their midpoints) and its angle in degrees; 0 with nothing drawn for a
// vertical, horizontal or parallel line.
float CobbPerpendiculars(Canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x3, int32_t y3);

}  // namespace vrk
