// The display state's annotations: creating them from viewport points, measuring,
// hit testing, moving, deleting, drawing, and the statistics of regions.
#include <cmath>

#include "display/canvas.h"
#include "display/format_float.h"
#include "display/measurements.h"
#include "display/overlay.h"
#include "display/presentation.h"

namespace vrk {

namespace {

// Turns the radians of acos into degrees in Angle; rounded to four decimals, it gives about
// 89.9998 for a right angle.
constexpr double kPi = 3.1416;

}  // namespace

namespace {

// A new annotation whose points are the image positions of the given viewport points.
Annotation& Append(DCMPresentation& state, const QImage& bitmap, int32_t panX, int32_t panY, int kind,
                   std::initializer_list<std::pair<int32_t, int32_t>> points) {
  int32_t ox = 0, oy = 0;
  Offsets(state, bitmap.width(), bitmap.height(), panX, panY, ox, oy);
  auto annotation = std::make_unique<Annotation>();
  annotation->kind = kind;
  int i = 0;
  for (const auto& [x, y] : points) {
    // Points are kept in image pixels, so they stay on the same spot of the image when zoom or pan
    // changes: with zoom 2 and offset 10, viewport x 100 is stored as 210. The order of the points
    // matters, because Angle takes point 1 as the vertex.
    annotation->x[i] = static_cast<float>(x * state.zoom + ox);
    annotation->y[i] = static_cast<float>(y * state.zoom + oy);
    ++i;
  }
  // The state owns the annotation from here on. The list holds pointers, so the returned reference
  // stays valid while the list grows, until that annotation is deleted.
  state.annotations.push_back(std::move(annotation));
  return *state.annotations.back();
}

}  // namespace

void AddText(DCMPresentation& state, const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY,
             const std::string& text) {
  Append(state, bitmap, panX, panY, Annotation::kText, {{x, y}}).text = text;
}

void AddArrow(DCMPresentation& state, const QImage& bitmap, int32_t tipX, int32_t tipY, int32_t tailX,
              int32_t tailY, int32_t panX, int32_t panY, const std::string& text) {
  Append(state, bitmap, panX, panY, Annotation::kArrow, {{tipX, tipY}, {tailX, tailY}}).text = text;
}

void AddShape(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t panX, int32_t panY, int kind) {
  Annotation& shape = Append(state, bitmap, panX, panY, kind, {{x0, y0}, {x1, y1}});
  // Without an image there is no spacing, so the shape counts as uncalibrated. Its area and
  // statistics are left to DrawAnnotations.
  shape.calibrated = state.image != nullptr && SpacingOf(*state.image).Calibrated();
}

void AddLength(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
               int32_t panX, int32_t panY) {
  Annotation& length = Append(state, bitmap, panX, panY, Annotation::kLength, {{x0, y0}, {x1, y1}});
  // Distance gets the viewport points, not the stored ones, because it multiplies by the zoom
  // itself. It also sets the calibrated flag of the new annotation.
  length.value = static_cast<float>(Distance(state, length, x0, y0, x1, y1));
}

void AddAngle(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t x2, int32_t y2, int32_t panX, int32_t panY) {
  Annotation& angle = Append(state, bitmap, panX, panY, Annotation::kAngle, {{x0, y0}, {x1, y1}, {x2, y2}});
  angle.value = static_cast<float>(Angle(angle));
}

void AddCobbAngle(DCMPresentation& state, const QImage& bitmap, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t x2, int32_t y2, int32_t x3, int32_t y3, int32_t panX, int32_t panY) {
  Annotation& cobb =
      Append(state, bitmap, panX, panY, Annotation::kCobbAngle, {{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}});
  // Angle reads points 0 to 2, so the end of the second line (x3, y3) has no influence on this
  // value.
  cobb.value = static_cast<float>(Angle(cobb));  // provisional: the drawing measures it
}

double Distance(const DCMPresentation& state, Annotation& annotation, double x0, double y0, double x1, double y1) {
  const double dx = x0 - x1, dy = y0 - y1;
  const SpacingPair spacing = state.image != nullptr ? SpacingOf(*state.image) : SpacingPair{};
  annotation.calibrated = spacing.Calibrated();
  // Each difference is scaled by its own spacing before they are combined, since rows and columns
  // may lie at different distances. With dx 30, dy 40 and zoom 2 the result is 100 image pixels,
  // or 50 mm when both spacings are 0.5.
  if (annotation.calibrated) return std::hypot(dx * spacing.column, dy * spacing.row) * state.zoom;
  return std::hypot(dx, dy) * state.zoom;
}

double Angle(const Annotation& a) {
  // Both vectors start at point 1. The points (10,0), (0,0), (10,10) give u = (10,0) and v =
  // (10,10), so c is 0.707 and the angle about 45 degrees.
  const double ux = a.x[0] - a.x[1], uy = a.y[0] - a.y[1], vx = a.x[2] - a.x[1], vy = a.y[2] - a.y[1];
  const double lengths = std::hypot(ux, uy) * std::hypot(vx, vy);
  // Point 0 or 2 coincides with the vertex: there is no angle, and the division below would be by
  // zero.
  if (lengths == 0) return 0;
  const double c = (ux * vx + uy * vy) / lengths;
  // Rounding can push c slightly past 1 or -1, where acos returns NaN; such values, and the exact
  // limits, give 0.
  return c > -1 && c < 1 ? std::acos(c) * 180 / kPi : 0;
}

void DeleteAnnotations(DCMPresentation& state, bool all, int kind) {
  auto& annotations = state.annotations;
  // Runs from the end so that an erase moves only entries already visited. The test before the
  // decrement also makes an empty list end at once.
  for (size_t i = annotations.size(); i-- > 0;) {
    const Annotation& a = *annotations[i];
    // The kind must match even when all is set. The reference a is dead after the erase and must
    // not be used again in this pass.
    if (a.kind == kind && (all || a.selected || a.moving)) annotations.erase(annotations.begin() + long(i));
  }
}

bool HitTest(DCMPresentation& state, const QImage& bitmap, int32_t x, int32_t y, int32_t panX, int32_t panY) {
  int32_t ox = 0, oy = 0;
  Offsets(state, bitmap.width(), bitmap.height(), panX, panY, ox, oy);
  // Stops at the first annotation in the list that catches the point, so where two overlap the
  // earlier one gets it and the later ones keep their state.
  for (auto& annotation : state.annotations)
    if (HitTest(*annotation, bitmap, float(x), float(y), ox, oy, float(state.zoom))) return true;
  return false;
}

void UpdateMeasurements(DCMPresentation& state, const QImage& bitmap, int32_t dx, int32_t dy, int32_t panX,
                        int32_t panY) {
  int32_t ox = 0, oy = 0;
  Offsets(state, bitmap.width(), bitmap.height(), panX, panY, ox, oy);
  const double zoom = state.zoom;
  // The reverse of the mapping in Append, cut to whole viewport pixels, because Distance expects
  // viewport points: image x 210 with offset 10 and zoom 2 goes back to 100.
  auto viewport = [&](float value, int32_t offset) { return std::trunc((value - offset) / zoom); };
  for (auto& a : state.annotations) {
    // A caught point takes precedence over moving the whole annotation. It changes the shape, so
    // lengths and angles are measured again after Move, which must come first.
    if (a->handle != -1) {
      Move(*a, float(dx), float(dy), float(zoom));
      if (a->kind == Annotation::kLength)
        a->value = static_cast<float>(Distance(state, *a, viewport(a->x[0], ox), viewport(a->y[0], oy),
                                               viewport(a->x[1], ox), viewport(a->y[1], oy)));
      else if (a->kind == Annotation::kAngle || a->kind == Annotation::kCobbAngle)
        a->value = static_cast<float>(Angle(*a));
    } else if (a->moving) {
      // Shifting the whole annotation leaves its length or angle as it was, so nothing is measured
      // here. A region gets new statistics at the next drawing, which notices the changed corners.
      Move(*a, float(dx), float(dy), float(zoom));
    }
  }
}

void DrawAnnotations(DCMPresentation& state, QImage& bitmap, int32_t panX, int32_t panY) {
  if (bitmap.isNull()) return;
  int32_t ox = 0, oy = 0;
  Offsets(state, bitmap.width(), bitmap.height(), panX, panY, ox, oy);
  Canvas canvas(bitmap);
  const TImages* image = state.image;
  for (auto& a : state.annotations) {
    if ((a->kind == Annotation::kRectangle || a->kind == Annotation::kEllipse) && image != nullptr) {
      // Statistics only when the region's box or image changed since they were computed.
      const int32_t corners[4] = {static_cast<int32_t>(a->x[0]), static_cast<int32_t>(a->y[0]),
                                  static_cast<int32_t>(a->x[1]), static_cast<int32_t>(a->y[1])};
      // Until frame 0 is there the zeros shown are not kept: the next repaint reads it.
      Annotation::RegionStatistics& stats = a->statistics;
      // Corners are compared as whole pixels, so dragging one from 10.2 to 10.7 keeps the stored
      // result and saves a pass over the region at every repaint.
      if (!stats.valid || stats.image != image || !std::equal(corners, corners + 4, stats.corners)) {
        stats.mean = RoiStatistics(state, a->kind == Annotation::kRectangle, corners[0], corners[1], corners[2],
                                   corners[3], image->signedSamples, 0, stats.count, stats.deviation);
        std::copy(corners, corners + 4, stats.corners);
        stats.image = image;
        stats.valid = image->FrameReady(0);
      }
      const SpacingPair spacing = SpacingOf(*image);
      // The area in square millimetres: 200 pixels at 0.5 x 0.5 mm give 50. An uncalibrated image
      // gives 0.
      a->value = static_cast<float>(spacing.Calibrated() ? stats.count * spacing.row * spacing.column : 0);
      a->text = "M= " + FormatFloat("#,##0.00", stats.mean) + ", SD= " + FormatFloat("#,##0.00", stats.deviation);
    }
    Draw(*a, canvas, ox, oy, float(state.zoom), state.paperBackground);
  }
}

double RoiStatistics(const DCMPresentation& state, bool rectangle, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     bool isSigned, uint32_t frame, double& count, double& deviation) {
  // Cleared before the checks, so that each early return leaves zeros and not the caller's old
  // values.
  count = 0;
  deviation = 0;
  const TImages* image = state.image;
  if (image == nullptr || !image->FrameReady(frame)) return 0;
  const TImages& im = *image;
  // A corner may equal the image's width or height because the upper bounds of the loops are
  // exclusive: 0 to 512 covers all of 512 columns. A region reaching outside the image is refused,
  // not clipped.
  if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0 || x0 > im.columns || x1 > im.columns || y0 > im.rows || y1 > im.rows)
    return 0;
  const int32_t xa = std::min(x0, x1), xb = std::max(x0, x1), ya = std::min(y0, y1), yb = std::max(y0, y1);
  const uint8_t* samples = im.LFrames[frame].data();
  // Modality values as the frame holds them: bytes, 16-bit words by their signedness, or
  // for colour the mean of the three channels.
  auto value = [&](int32_t x, int32_t y) -> double {
    // Widened before multiplying, so a large image can't overflow 32 bits. With 512 columns, pixel
    // (3, 2) has index 1027; colour uses three bytes per index and words use two.
    const size_t k = size_t(y) * im.columns + size_t(x);
    if (im.colour) return (samples[3 * k] + samples[3 * k + 1] + samples[3 * k + 2]) / 3.0;
    if (im.bitsAllocated == 8) return samples[k];
    // The low byte comes first: bytes 0x34, 0x12 make 0x1234. As a signed sample, 0xFFFF then
    // reads as -1.
    const uint16_t word = static_cast<uint16_t>(samples[2 * k] | samples[2 * k + 1] << 8);
    return isSigned ? static_cast<int16_t>(word) : word;
  };
  auto inside = [&](int32_t x, int32_t y) {
    if (rectangle) return true;
    // Maps the box to -1..1 on both axes and keeps what lies within the unit circle. For a box
    // from 0 to 10, x 5 gives u = 0 and x 0 gives u = -1, which is outside. The loops call this
    // only for a box with width and height, so the divisors aren't zero.
    const double u = double(2 * x - xa - xb) / (xb - xa), v = double(2 * y - ya - yb) / (yb - ya);
    return u * u + v * v < 1;
  };
  double sum = 0;
  for (int32_t y = ya; y < yb; ++y)
    for (int32_t x = xa; x < xb; ++x)
      if (inside(x, y)) {
        sum += value(x, y);
        ++count;
      }
  // Reached by a box without area, and by an ellipse too small to hold a pixel, such as one of 1 x
  // 1.
  if (count == 0) return 0;
  const double mean = sum / count;
  // The deviation needs the finished mean, hence a second pass over the same pixels.
  double squares = 0;
  for (int32_t y = ya; y < yb; ++y)
    for (int32_t x = xa; x < xb; ++x)
      if (inside(x, y)) squares += (value(x, y) - mean) * (value(x, y) - mean);
  // Divides by count - 1, the sample deviation: values 2 and 4 give 1.41. A single pixel has none,
  // so it gets 0.
  deviation = count >= 2 ? std::sqrt(squares / (count - 1)) : 0;
  return mean;
}

}  // namespace vrk
