#pragma once
// The annotations and measurements of a display state (core/presentation.h): created
// from viewport points, measured, hit, moved, deleted and drawn; and one annotation's
// own drawing, hit test and move.
#include <QImage>
#include <cstdint>
#include <string>

#include "core/presentation.h"

namespace vrk {

class Canvas;

// Annotations, created from viewport points (the bitmap gives the viewport's size).
void AddText(DCMPresentation& state, const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY,
             const std::string& text);
void AddArrow(DCMPresentation& state, const QImage& bitmap, int32_t tipX, int32_t tipY, int32_t tailX,
              int32_t tailY, int32_t panX, int32_t panY, const std::string& text);
void AddShape(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t panX, int32_t panY, int kind);
void AddLength(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t panX, int32_t panY);
void AddAngle(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t x2, int32_t y2, int32_t panX, int32_t panY);
void AddCobbAngle(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t panX, int32_t panY);
// The length between two viewport points: millimetres by the spacing pair when the
// image is calibrated (and the annotation's calibrated set), else image pixels.
double Distance(const DCMPresentation& state, Annotation& annotation, double x0, double y0, double x1, double y1);
// The angle at point 1 between points 0 and 2, in degrees; 0 when degenerate.
double Angle(const Annotation& annotation);
// Deletes the annotations of a kind: all of them, or those selected or moving.
void DeleteAnnotations(DCMPresentation& state, bool all, int kind);
// True when the viewport point catches one of the annotations (see the annotation's own
// HitTest below).
bool HitTest(DCMPresentation& state, const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY);
// Moves the caught annotations by a viewport displacement and measures them again.
void UpdateMeasurements(DCMPresentation& state, const QImage& bitmap, int32_t dx, int32_t dy, int32_t panX,
                        int32_t panY);
// Draws every annotation, regions with their statistics (computed again only when a
// region's box or image changed).
void DrawAnnotations(DCMPresentation& state, QImage& bitmap, int32_t panX, int32_t panY);
// Mean of the modality values of a rectangle's or ellipse's pixels in frame n (image
// corners); count and standard deviation through the references.
double RoiStatistics(const DCMPresentation& state, bool rectangle, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     bool isSigned, uint32_t frame, double& count, double& deviation);

// One annotation, with the viewport's offsets and zoom. Draw: paper background 0 is
// white text on black, anything else black on white.
void Draw(Annotation& annotation, Canvas& canvas, int32_t offsetX, int32_t offsetY, float zoom,
          int paperBackground);
// True when the viewport point (x, y) catches the annotation: sets moving, the caught
// handle, and toggles selected when the whole annotation was caught.
bool HitTest(Annotation& annotation, const QImage& bitmap, float px, float py, int32_t offsetX, int32_t offsetY,
             float zoom);
// The distance to the nearest of the four points (viewport pixels) and, in the
// annotation's handle, its index, or -1 when it is more than 15 pixels away.
float NearestHandle(Annotation& annotation, float px, float py, int32_t offsetX, int32_t offsetY, float zoom);
// The distance from P to the segment A-B as the hit test measures it; 99999.9 when the
// foot lies outside the segment and more than 10 pixels from both ends.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by);
// Moves the caught point, or all four, by a viewport displacement.
void Move(Annotation& annotation, float dx, float dy, float zoom);

// The construction lines of a Cobb angle (red, between the perpendiculars of the two
// lines through their midpoints) and its angle in degrees; 0 with nothing drawn for a
// vertical, horizontal or parallel line.
float CobbPerpendiculars(Canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x3, int32_t y3);

}  // namespace vrk
