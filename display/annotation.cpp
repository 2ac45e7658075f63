// One annotation: drawing, hit testing and moving, in viewport coordinates.
#include <QFontMetrics>
#include <algorithm>
#include <cmath>
#include <vector>

#include "display/canvas.h"
#include "display/format_float.h"
#include "display/measurements.h"

namespace vrk {

namespace {

// Slightly above pi, so angles in degrees come out a trace low: a right angle gives about 89.9998.
constexpr float kPi = 3.1416f;
// Stands for "not near the segment"; it lies far above the hit limits of 10 and 15 pixels.
constexpr float kFar = 99999.9f;

struct Point {
  float x, y;
};

// The viewport position of a point: (image - offset) / zoom, truncated where asked.
Point ToViewport(float x, float y, int32_t offsetX, int32_t offsetY, float zoom, bool truncate) {
  // Image x 110 with offset 10 and zoom 2 gives 50: zoom counts image pixels per viewport pixel
  // and must not be 0.
  Point p{(x - offsetX) / zoom, (y - offsetY) / zoom};
  if (truncate) p = {std::trunc(p.x), std::trunc(p.y)};
  return p;
}

float Length(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

// A drawing coordinate of a float position: points far off the bitmap (the meeting point
// of nearly parallel perpendiculars) are held where the int conversion stays defined.
int Pixel(float value) { return std::isfinite(value) ? static_cast<int>(std::clamp(value, -1e6f, 1e6f)) : 0; }

// The font of annotation texts on a bitmap: bold, character height (W / 30 + H / 30) / 4.
int AnnotationFontHeight(int width, int height) { return -((width / 30 + height / 30) / 4); }

}  // namespace

// Distance from p to the line through a and b, or kFar when the foot q of the perpendicular is not
// near the segment. t is 0 at a and -1 at b. For a (0,0), b (100,100) and p (60,40), t is -10000 /
// 20000 = -0.5, q is (50,50) and the distance about 14.1. A foot slightly past an end still counts
// while it is within 10 pixels of that end.
float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
  const float squared = (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
  // Ends at most 0.1 pixel apart give no usable direction, and the division by `squared` below
  // needs a value above 0.
  if (squared <= 0.01f) return kFar;
  const float t = ((px - ax) * (ax - bx) + (py - ay) * (ay - by)) / squared;
  const float qx = ax - (bx - ax) * t, qy = ay - (by - ay) * t;
  const float toA = Length(ax - qx, ay - qy), toB = Length(bx - qx, by - qy);
  const bool inside = qx > std::min(ax, bx) && qx < std::max(ax, bx) && qy > std::min(ay, by) && qy < std::max(ay, by);
  if (toA < 10 || toB < 10 || inside) return Length(px - qx, py - qy);
  return kFar;
}

// Stores the index of the nearest point in annotation.handle, or -1 when it is more than 15 pixels
// away, and returns the distance in either case. All four points are measured whatever the kind.
// They are truncated as in Draw, so the test matches the circles on screen.
float NearestHandle(Annotation& annotation, float px, float py, int32_t offsetX, int32_t offsetY, float zoom) {
  float distance[4];
  for (int i = 0; i < 4; ++i) {
    Point p = ToViewport(annotation.x[i], annotation.y[i], offsetX, offsetY, zoom, true);
    distance[i] = Length(px - p.x, py - p.y);
  }
  int& handle = annotation.handle;
  handle = distance[0] < distance[1] ? 0 : 1;
  for (int i = 2; i < 4; ++i)
    if (distance[i] < distance[handle]) handle = i;
  const float best = distance[handle];
  if (best > 15) handle = -1;
  return best;
}

// Besides answering, it sets up the drag that Move carries out: `handle` names the grabbed point,
// or is -1 for the whole annotation, and a hit sets `moving`. A miss changes neither `moving` nor
// `selected`.
bool HitTest(Annotation& annotation, const QImage& bitmap, float px, float py, int32_t offsetX, int32_t offsetY,
             float zoom) {
  const int kind = annotation.kind;
  int& handle = annotation.handle;
  Point s[4];
  for (int i = 0; i < 4; ++i) s[i] = ToViewport(annotation.x[i], annotation.y[i], offsetX, offsetY, zoom, false);
  handle = -1;
  bool hit = false;
  // Tries the handles first, then the segment from point 0 to point 1. For a text the segment is
  // the diagonal of its drawn box, from the top left to the bottom right corner.
  auto generic = [&] {
    float d = NearestHandle(annotation, px, py, offsetX, offsetY, zoom);
    if (d > 15) {
      Point end = s[1];
      if (kind == Annotation::kText) {
        // The box of the text as it is drawn: the annotation font on this bitmap.
        QFont font(kDefaultFontFamily);
        font.setBold(true);
        // AnnotationFontHeight is negative, hence the sign: a 1024 x 768 bitmap gives (34 + 25) /
        // 4 = 14 pixels. Very small bitmaps give 0, which setPixelSize does not accept, so 1 is
        // the least.
        font.setPixelSize(std::max(1, -AnnotationFontHeight(bitmap.width(), bitmap.height())));
        QFontMetrics metrics(font);
        const QString shown = DisplayText(annotation.text);
        end = {s[0].x + metrics.horizontalAdvance(shown), s[0].y + metrics.ascent() + metrics.descent()};
      }
      d = SegmentDistance(px, py, s[0].x, s[0].y, end.x, end.y);
      handle = -1;
    }
    return d < 15;
  };
  if (kind == Annotation::kRectangle || kind == Annotation::kEllipse) {
    const float left = std::min(s[0].x, s[1].x), right = std::max(s[0].x, s[1].x);
    const float top = std::min(s[0].y, s[1].y), bottom = std::max(s[0].y, s[1].y);
    // Each edge catches clicks less than 5 pixels to either side and beyond its ends. With corners
    // (100,50) and (200,150), a click at (103,154) hits the left edge. An ellipse is tested by its
    // bounding box in the same way.
    const bool horizontalEdge = (std::fabs(py - s[0].y) < 5 || std::fabs(py - s[1].y) < 5) && px > left - 5 && px < right + 5;
    const bool verticalEdge = (std::fabs(px - s[0].x) < 5 || std::fabs(px - s[1].x) < 5) && py > top - 5 && py < bottom + 5;
    if (horizontalEdge || verticalEdge) {
      // Called for its effect on `handle`: near a corner the drag moves that corner, elsewhere on
      // the edge the whole shape.
      NearestHandle(annotation, px, py, offsetX, offsetY, zoom);
      hit = true;
    } else {
      hit = generic();
    }
  } else if (kind == Annotation::kAngle || kind == Annotation::kCobbAngle) {
    const float d = NearestHandle(annotation, px, py, offsetX, offsetY, zoom);
    if (d < 15) {
      hit = true;
    } else if (d > 15) {
      // The arms of an angle share point 1 and run 0-1 and 1-2; a Cobb angle has two separate
      // lines, 0-1 and 2-3.
      const Point& c = kind == Annotation::kAngle ? s[1] : s[2];
      const Point& e = kind == Annotation::kAngle ? s[2] : s[3];
      const float first = SegmentDistance(px, py, s[0].x, s[0].y, s[1].x, s[1].y);
      const float second = SegmentDistance(px, py, c.x, c.y, e.x, e.y);
      handle = -1;
      hit = first < 15 || second < 10;
    }
  } else {
    hit = generic();
  }
  if (!hit) return false;
  annotation.moving = true;
  // Only a click on the body toggles the selection; grabbing a handle leaves it as it was.
  if (handle == -1) annotation.selected = !annotation.selected;
  return true;
}

// Reverses the scaling of ToViewport: a drag of 10 viewport pixels at zoom 2 moves the points by
// 20 image pixels. The offset plays no part in a difference. `value` is not touched here.
void Move(Annotation& annotation, float dx, float dy, float zoom) {
  const float mx = dx * zoom, my = dy * zoom;
  for (int i = 0; i < 4; ++i)
    if (annotation.handle == -1 || annotation.handle == i) {
      annotation.x[i] += mx;
      annotation.y[i] += my;
    }
}

// Draws at truncated viewport positions and works on the canvas's shared settings. The font colour
// is put back at the end and bold is switched off, while brush, pen colour, pen width and font
// height stay as set here.
void Draw(Annotation& annotation, Canvas& canvas, int32_t offsetX, int32_t offsetY, float zoom,
          int paperBackground) {
  const std::string& text = annotation.text;
  const bool calibrated = annotation.calibrated;
  // A reference, because the Cobb angle branch stores its newly measured angle in the annotation.
  float& value = annotation.value;
  QPoint p[4];
  for (int i = 0; i < 4; ++i) {
    Point v = ToViewport(annotation.x[i], annotation.y[i], offsetX, offsetY, zoom, true);
    p[i] = QPoint(Pixel(v.x), Pixel(v.y));
  }
  const QColor fontColour = canvas.FontColour();
  const int width = canvas.Width(), height = canvas.Height();
  canvas.SetPenColour(annotation.selected ? QColor(255, 0, 0) : QColor(255, 255, 0));
  canvas.SetFontColour(paperBackground == 0 ? Qt::white : Qt::black);
  canvas.SetBrushColour(paperBackground == 0 ? Qt::black : Qt::white);
  // Integer division: 1000 rows give a width of 4.
  canvas.SetPenWidth(height / 250);
  canvas.SetFontBold(true);
  // HitTest measures a text's box with this same height in bold, so a change to the font here must
  // be made there too. It is set before the switch because the branches place texts by their
  // measured size.
  canvas.SetFontHeight(AnnotationFontHeight(width, height));
  auto handleAt = [&](const QPoint& q) { canvas.Ellipse(q.x() - 5, q.y() - 5, q.x() + 5, q.y() + 5); };
  auto regionTexts = [&] {
    canvas.TextOut(p[0].x() + 5, p[0].y() + 5, text);
    if (calibrated)
      canvas.TextOut(p[0].x() + 5, p[0].y() + canvas.TextHeight(text) + 5, "area: " + FormatFloat("##.#", value) + " mm2");
  };
  switch (annotation.kind) {
    case Annotation::kText: canvas.TextOut(p[0].x(), p[0].y(), text); break;
    case Annotation::kArrow: {
      // The head is at p[0] and the text at p[1], shifted away from the head: by the text's own
      // width or height to the left or upwards, otherwise by 15 pixels to the right or downwards.
      const int ox = p[1].x() < p[0].x() ? -canvas.TextWidth(text) : 15;
      const int oy = p[1].y() < p[0].y() ? -canvas.TextHeight(text) : 15;
      canvas.TextOut(p[1].x() + ox, p[1].y() + oy, text);
      canvas.SetBrushClear();
      handleAt(p[0]);
      handleAt(p[1]);
      canvas.Line(p[0].x(), p[0].y(), p[1].x(), p[1].y());
      float theta;
      // A vertical arrow has no finite slope, so its direction is set directly: pi / 2 points
      // down, as y grows downwards, and the added pi turns it up.
      if (p[1].x() == p[0].x()) {
        theta = kPi / 2;
        if (p[0].y() < p[1].y()) theta += kPi;
      } else {
        theta = std::atan(static_cast<float>(p[0].y() - p[1].y()) / static_cast<float>(p[0].x() - p[1].x()));
        // atan covers only the right half circle, so a head to the left of the tail needs half a
        // turn more.
        if (p[0].x() < p[1].x()) theta += kPi;
      }
      // The barbs lie 20 pixels behind the head, 0.4 radians to either side of the shaft. With the
      // tail at (20,50) and the head at (100,50), theta is 0 and the barbs fall on (81,57) and
      // (81,42).
      const QPoint a(static_cast<int>(p[0].x() - 20 * std::cos(theta - 0.4f)),
                     static_cast<int>(p[0].y() - 20 * std::sin(theta - 0.4f)));
      const QPoint b(static_cast<int>(p[0].x() - 20 * std::cos(theta + 0.4f)),
                     static_cast<int>(p[0].y() - 20 * std::sin(theta + 0.4f)));
      const QPoint head[] = {a, p[0], b, a};
      canvas.Polyline(head);
      break;
    }
    case Annotation::kRectangle: {
      handleAt(p[0]);
      handleAt(p[1]);
      const QPoint outline[] = {p[0], QPoint(p[1].x(), p[0].y()), p[1], QPoint(p[0].x(), p[1].y()), p[0]};
      canvas.Polyline(outline);
      regionTexts();
      break;
    }
    case Annotation::kEllipse:
      handleAt(p[0]);
      handleAt(p[1]);
      canvas.Arc(p[0].x(), p[0].y(), p[1].x(), p[1].y(), 0, 0, 0, 0);
      regionTexts();
      break;
    case Annotation::kLength:
      handleAt(p[0]);
      handleAt(p[1]);
      canvas.Line(p[0].x(), p[0].y(), p[1].x(), p[1].y());
      // `calibrated` picks only the unit; the number is the stored `value` as it stands.
      canvas.TextOut((p[0].x() + p[1].x()) / 2 + 10, (p[0].y() + p[1].y()) / 2 + 5,
                     FormatFloat("##", value) + (calibrated ? " mm" : " pixels"));
      break;
    case Annotation::kAngle: {
      for (int i = 0; i < 3; ++i) handleAt(p[i]);
      const QPoint lines[] = {p[0], p[1], p[2]};
      canvas.Polyline(lines);
      canvas.Arc(p[1].x() + 30, p[1].y() + 30, p[1].x() - 30, p[1].y() - 30, (p[1].x() + p[2].x()) / 2,
                 (p[1].y() + p[2].y()) / 2, (p[0].x() + p[1].x()) / 2, (p[0].y() + p[1].y()) / 2);
      // Weighting the vertex three times keeps the label near it but between the arms: vertex
      // (100,100) with ends (200,100) and (100,200) gives (120,120).
      canvas.TextOut((3 * p[1].x() + p[0].x() + p[2].x()) / 5, (3 * p[1].y() + p[0].y() + p[2].y()) / 5,
                     FormatFloat("##", value) + " Deg.");
      break;
    }
    case Annotation::kCobbAngle: {
      for (int i = 0; i < 4; ++i) handleAt(p[i]);
      canvas.Line(p[0].x(), p[0].y(), p[1].x(), p[1].y());
      canvas.Line(p[2].x(), p[2].y(), p[3].x(), p[3].y());
      // Measured again at each draw, from the truncated viewport points, and drawn in the same
      // call.
      value = CobbPerpendiculars(&canvas, p[0].x(), p[0].y(), p[1].x(), p[1].y(), p[2].x(), p[2].y(), p[3].x(),
                                 p[3].y());
      // Reports the smaller of the two angles between the lines: 120 becomes 60.
      if (value > 90) value = 180 - value;
      canvas.TextOut((2 * p[1].x() + p[0].x() + 2 * p[2].x() + p[3].x()) / 6,
                     (2 * p[1].y() + p[0].y() + 2 * p[2].y() + p[3].y()) / 6, FormatFloat("##", value) + " Deg.");
      break;
    }
    default: break;
  }
  canvas.SetFontColour(fontColour);
  canvas.SetFontBold(false);
}

// Returns the angle in degrees at which the perpendiculars through the two midpoints meet, and
// draws them when a canvas is given; with a null canvas it only calculates. The result can exceed
// 90, which Draw folds back.
float CobbPerpendiculars(Canvas* canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x3, int32_t y3) {
  const float midA = static_cast<float>((x0 + x1) / 2), midB = static_cast<float>((x2 + x3) / 2);
  // Puts the left end of each line in x1 and x3. The slopes and the midpoints are the same for
  // either order of the ends.
  if (x1 > x0) std::swap(x0, x1), std::swap(y0, y1);
  if (x3 > x2) std::swap(x2, x3), std::swap(y2, y3);
  if (x1 == x0 || x3 == x2) return 0;
  const float slopeA = static_cast<float>(y0 - y1) / static_cast<float>(x0 - x1);
  const float slopeB = static_cast<float>(y2 - y3) / static_cast<float>(x2 - x3);
  const float yA = (midA - x1) * slopeA + y1, yB = (midB - x3) * slopeB + y3;
  // Guards the divisions below: equal slopes make slopeA - slopeB zero, and slopeA itself divides
  // in meetY.
  if (slopeA == slopeB || slopeA == 0 || slopeB == 0) return 0;
  // Where the perpendiculars through the two midpoints meet.
  const float meetX = (slopeA * midB - slopeB * midA + slopeA * slopeB * (yB - yA)) / (slopeA - slopeB);
  // For lines (0,0)-(100,100) and (200,100)-(300,0) the midpoints are (50,50) and (250,50) and the
  // slopes 1 and -1. meetX is 300 / 2 = 150, meetY is -100 + 50 = -50, and the angle there is 90
  // degrees.
  const float meetY = (midA - meetX) / slopeA + yA;
  if (canvas != nullptr) {
    const QColor pen = canvas->PenColour();
    canvas->SetPenColour(QColor(255, 0, 0));
    canvas->Line(Pixel(midA), Pixel(yA), Pixel(meetX), Pixel(meetY));
    canvas->Line(Pixel(midB), Pixel(yB), Pixel(meetX), Pixel(meetY));
    canvas->SetPenColour(pen);
  }
  const float ux = midA - meetX, uy = yA - meetY, vx = midB - meetX, vy = yB - meetY;
  const float lengths = Length(ux, uy) * Length(vx, vy);
  // Zero when the meeting point falls on a midpoint, which leaves no direction to measure from.
  if (lengths == 0) return 0;
  const float c = (ux * vx + uy * vy) / lengths;
  // Rounding can carry the cosine past 1 or -1, where acos gives NaN; such values return 0.
  return c > -1 && c < 1 ? std::acos(c) * 180 / kPi : 0;
}

}  // namespace vrk
