/*
 * Draws lines, shapes and text on a QImage through a QPainter that is open for as long as the
 * Canvas lives. The pen, brush and font settings are kept in fields, and the Apply methods copy
 * them to the painter whenever one changes. Some drawing calls borrow the painter's pen or brush
 * for a moment and then call an Apply method to restore it, so the fields remain the reference. On
 * a null bitmap the painter stays inactive: drawing does nothing, but settings and text
 * measurement still work.
 */
#include "display/canvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPen>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace vrk {

namespace {

// Windows-1252 code points 0x80 to 0x9F (0 where the code page has none).
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// DejaVu Sans is asked for by name; where the font configuration does not know it, the
// files of Debian's package are registered once.
void EnsureDefaultFamily() {
  // Canvases may be built on several threads, so the registration is guarded. The first call
  // settles it for the process: if no QGuiApplication exists by then, later calls do not try
  // again, so the application object has to come first.
  static std::once_flag once;
  std::call_once(once, [] {
    if (QGuiApplication::instance() == nullptr || QFontDatabase::hasFamily(kDefaultFontFamily)) return;
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
      QFontDatabase::addApplicationFont(file);
  });
}

// The pixel size of a Windows font height: the em for a negative height; for a positive
// one the em whose cell (ascent + descent) has that height.
int PixelSize(const QFont& font, int height) {
  if (height < 0) return -height;
  if (height == 0) return 13;
  // Measures the same family and style at 100 pixels and scales in proportion. If the cell is 116
  // pixels there, a height of 29 gives 2900 / 116 = 25. The lower limit of 1 is there because Qt
  // rejects a pixel size of zero.
  QFont probe(font);
  probe.setPixelSize(100);
  QFontMetricsF metrics(probe);
  double cell = metrics.ascent() + metrics.descent();
  return std::max(1, static_cast<int>(std::lround(height * 100.0 / std::max(cell, 1.0))));
}

// Puts swapped corners in order and takes one pixel off each side, because Qt's one-pixel outline
// of a rectangle of width w covers w + 1 pixels. Edges 10 and 20 give a width of 9, drawn on
// pixels 10 to 19.
QRect OutlineBox(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return QRect(left, top, std::max(right - left - 1, 0), std::max(bottom - top - 1, 0));
}

// The angle of a radial in Qt's terms (degrees, counter-clockwise from three o'clock),
// taken on the ellipse's own parameter so that the arc ends where the radial meets it.
double RadialAngle(const QRectF& box, double x, double y) {
  double cx = box.center().x(), cy = box.center().y();
  // The lower limit keeps the divisions below defined for a flat or empty box.
  double rx = std::max(box.width() / 2, 0.5), ry = std::max(box.height() / 2, 0.5);
  // Dividing by the radii turns the ellipse into a circle, and the minus sign turns the downward y
  // axis up. In a 200 x 100 box centred on (100, 50), the point (150, 25) gives 0.5 and 0.5, so 45
  // degrees.
  return std::atan2(-(y - cy) / ry, (x - cx) / rx) * 180.0 / M_PI;
}

}  // namespace

QString DisplayText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char c : text) {
    // Plain char may be signed, which would make bytes from 0x80 up negative and break the range
    // tests and the table index.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;  // control characters are not drawn
    // Only this range differs from Unicode: 0x85 reads entry 5, the ellipsis 0x2026. The other
    // bytes drawn equal their code points.
    if (byte >= 0x80 && byte < 0xA0) {
      char16_t mapped = kCp1252High[byte - 0x80];
      out.append(QChar(mapped != 0 ? mapped : u'?'));
    } else {
      out.append(QChar(static_cast<char16_t>(byte)));
    }
  }
  return out;
}

Canvas::Canvas(QImage& bitmap) : bitmap_(bitmap) {
  EnsureDefaultFamily();
  font_.setFamily(kDefaultFontFamily);
  font_.setStyleStrategy(QFont::PreferDefault);
  // The defaults below are applied in either case; ApplyFont has to run even without a painter, so
  // that text can be measured.
  if (!bitmap_.isNull()) painter_.begin(&bitmap_);
  ApplyPen();
  ApplyBrush();
  ApplyFont();
}

Canvas::~Canvas() {
  if (painter_.isActive()) painter_.end();
}

void Canvas::ApplyPen() {
  if (!painter_.isActive()) return;
  QPen pen(penColour_);
  pen.setWidth(penWidth_ <= 1 ? 0 : penWidth_);  // 0: a cosmetic one-pixel line
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(pen);
}

void Canvas::ApplyBrush() {
  if (!painter_.isActive()) return;
  painter_.setBrush(brushClear_ ? QBrush(Qt::NoBrush) : QBrush(brushColour_));
}

// The pixel size is worked out anew each time, since for a positive height it depends on the
// family and style. Font setters must therefore end here, or the size would still belong to the
// previous font.
void Canvas::ApplyFont() {
  font_.setPixelSize(PixelSize(font_, fontHeight_));
  if (painter_.isActive()) painter_.setFont(font_);
}

void Canvas::SetPenColour(const QColor& colour) {
  penColour_ = colour;
  ApplyPen();
}

void Canvas::SetPenWidth(int width) {
  penWidth_ = std::max(width, 0);
  ApplyPen();
}

void Canvas::SetBrushColour(const QColor& colour) {
  brushColour_ = colour;
  brushClear_ = false;
  ApplyBrush();
}

// The colour is kept but not used; SetBrushColour is what makes the brush solid again.
void Canvas::SetBrushClear() {
  brushClear_ = true;
  ApplyBrush();
}

void Canvas::SetFontName(const std::string& family) {
  font_.setFamily(QString::fromStdString(family.empty() ? std::string(kDefaultFontFamily) : family));
  ApplyFont();
}

void Canvas::SetFontHeight(int height) {
  fontHeight_ = height;
  ApplyFont();
}

// The integer division truncates toward zero: 12 points give -16, and 10 points give -960 / 72 =
// -13, the default height.
void Canvas::SetFontSize(int points) { SetFontHeight(-points * 96 / 72); }

void Canvas::SetFontBold(bool bold) {
  font_.setBold(bold);
  ApplyFont();
}

void Canvas::SetFontItalic(bool italic) {
  font_.setItalic(italic);
  ApplyFont();
}

// Nothing is sent to the painter here, because TextOut sets this colour as the pen when it draws.
void Canvas::SetFontColour(const QColor& colour) { fontColour_ = colour; }

void Canvas::MoveTo(int x, int y) { position_ = QPoint(x, y); }

void Canvas::LineTo(int x, int y) {
  Line(position_.x(), position_.y(), x, y);
  position_ = QPoint(x, y);
}

void Canvas::Line(int x0, int y0, int x1, int y1) {
  if (!painter_.isActive()) return;
  painter_.drawLine(x0, y0, x1, y1);
  // A one-pixel line may leave out an end point; both belong to it.
  if (penWidth_ <= 1) {
    painter_.drawPoint(x0, y0);
    painter_.drawPoint(x1, y1);
  }
}

// Starts at the first point given, not at the pen position. The last point becomes the pen
// position even if there is no active painter; an empty list leaves it unchanged.
void Canvas::Polyline(std::span<const QPoint> points) {
  if (painter_.isActive() && !points.empty()) painter_.drawPolyline(points.data(), static_cast<int>(points.size()));
  if (!points.empty()) position_ = points.back();
}

void Canvas::Rectangle(int left, int top, int right, int bottom) {
  if (!painter_.isActive()) return;
  // The fill comes first so that the outline lies on top of its edge pixels. The painter's brush
  // is then switched off, as drawRect would otherwise fill again, and ApplyBrush puts it back.
  if (!brushClear_) FillRect(left, top, right, bottom);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(OutlineBox(left, top, right, bottom));
  ApplyBrush();
}

void Canvas::FillRect(int left, int top, int right, int bottom) {
  if (!painter_.isActive() || brushClear_) return;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // A fill covers exactly its width in pixels, so nothing is taken off as in OutlineBox: 10 to 20
  // fills pixels 10 to 19.
  painter_.fillRect(QRect(left, top, right - left, bottom - top), brushColour_);
}

void Canvas::Ellipse(int left, int top, int right, int bottom) {
  if (painter_.isActive()) painter_.drawEllipse(OutlineBox(left, top, right, bottom));
}

void Canvas::Arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY) {
  if (!painter_.isActive()) return;
  QRectF box = OutlineBox(left, top, right, bottom);
  double start = RadialAngle(box, startX, startY), end = RadialAngle(box, endX, endY);
  // Both angles lie within -180 to 180, so the difference can be zero or negative. From 90 to 0
  // degrees it is -90, which becomes 270 and is passed on as 4320, since drawArc counts in
  // sixteenths of a degree.
  double span = end - start;
  while (span <= 0) span += 360.0;  // counter-clockwise; equal radials: the whole ellipse
  painter_.drawArc(box, static_cast<int>(std::lround(start * 16)), static_cast<int>(std::lround(span * 16)));
}

void Canvas::TextOut(int x, int y, std::string_view text) { TextOut(x, y, DisplayText(text)); }

void Canvas::TextOut(int x, int y, const QString& text) {
  if (!painter_.isActive() || text.isEmpty()) return;
  QFontMetrics metrics(font_);
  if (!brushClear_)
    painter_.fillRect(QRect(x, y, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()),
                      brushColour_);
  // Qt draws text with the pen, so the font colour replaces the pen colour until ApplyPen restores
  // it. drawText takes the baseline, hence the ascent added to the top edge.
  painter_.setPen(fontColour_);
  painter_.drawText(x, y + metrics.ascent(), text);
  ApplyPen();
}

int Canvas::TextWidth(std::string_view text) const { return TextWidth(DisplayText(text)); }

int Canvas::TextWidth(const QString& text) const { return QFontMetrics(font_).horizontalAdvance(text); }

// The height depends on the font alone, so the text is ignored. It matches the height of the
// background that TextOut fills.
int Canvas::TextHeight(std::string_view) const {
  QFontMetrics metrics(font_);
  return metrics.ascent() + metrics.descent();
}

}  // namespace vrk
