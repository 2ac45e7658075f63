#pragma once
// The drawing layer of the display, on QtGui.
//
// Bitmaps are QImage in one of two formats, and every part of the system uses these two:
//   - 8-bit grey: QImage::Format_Grayscale8; a pixel byte is its grey level (no palette).
//   - 24-bit colour: QImage::Format_RGB888; each scan line holds R, G, B per pixel, in
//     that order (where Windows bitmaps hold B, G, R). Helpers that treat the three bytes
//     of a pixel alike keep their order.
// Scan lines are reached with QImage::scanLine(y); rows are padded to 4 bytes, so a row
// is bytesPerLine() long, not width x bytes per pixel.
//
// A Canvas draws on such a bitmap with the state model of a Windows device context:
// a pen (colour and width) for lines and outlines, a brush (colour, solid or clear) for
// fills and for the background of text, and a font (family, height, bold, italic,
// colour). The state stays until it is changed. Coordinates are pixels, (0, 0) at the
// top left; lines are drawn with both end points; rectangles and ellipses take their
// bounding box with the right and bottom edges excluded, as Windows does.
//
// Text: 8-bit texts (DICOM values, Windows-1252) are turned into QString by
// DisplayText(); the default family is DejaVu Sans (Debian's fonts-dejavu-core), which
// stands in for the Windows fonts (Tahoma, MS Sans Serif). Text needs a
// QGuiApplication (QT_QPA_PLATFORM=offscreen serves programs without a screen).
//
// Threads: a Canvas and its bitmap belong to one thread at a time; canvases on different
// bitmaps may draw at once on different threads (the loaders draw waveforms and report
// pages while the window thread paints).
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>
#include <span>
#include <string>
#include <string_view>

namespace vrk {

inline constexpr QImage::Format kGreyFormat = QImage::Format_Grayscale8;
inline constexpr QImage::Format kColourFormat = QImage::Format_RGB888;

// The family that replaces the Windows fonts.
inline constexpr const char* kDefaultFontFamily = "DejaVu Sans";

// An 8-bit text (Windows-1252, as DICOM texts are shown) as a QString; control
// characters become blanks so that a text from a file cannot break a line or draw a box.
QString DisplayText(std::string_view text);

class Canvas {
 public:
  // Paints on `bitmap` (grey or colour) until destroyed; the bitmap outlives the canvas.
  explicit Canvas(QImage& bitmap);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  QImage& Bitmap() { return bitmap_; }
  int Width() const { return bitmap_.width(); }
  int Height() const { return bitmap_.height(); }

  // Pen: colour and width of lines and outlines; width 0 draws one pixel wide.
  void SetPenColour(const QColor& colour);
  void SetPenWidth(int width);
  QColor PenColour() const { return penColour_; }
  int PenWidth() const { return penWidth_; }

  // Brush: fills and the background of text. Setting its colour makes it solid; a clear
  // brush fills nothing and leaves text transparent.
  void SetBrushColour(const QColor& colour);
  void SetBrushClear();
  QColor BrushColour() const { return brushColour_; }
  bool BrushIsClear() const { return brushClear_; }

  // Font. Height in the Windows sense: negative is the character height in pixels (the
  // em, without internal leading), positive the whole cell height; SetFontSize gives the
  // height of a size in points at 96 dots per inch (-size x 96 / 72).
  void SetFontName(const std::string& family);
  void SetFontHeight(int height);
  void SetFontSize(int points);
  void SetFontBold(bool bold);
  void SetFontItalic(bool italic);
  void SetFontColour(const QColor& colour);
  int FontHeight() const { return fontHeight_; }
  bool FontBold() const { return font_.bold(); }
  QColor FontColour() const { return fontColour_; }

  // Lines: from the pen position (MoveTo) to a point, which becomes the pen position.
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Line(int x0, int y0, int x1, int y1);
  void Polyline(std::span<const QPoint> points);

  // Rectangle and Ellipse: outlined with the pen, filled with the brush unless it is
  // clear. FillRect: the brush only, no outline.
  void Rectangle(int left, int top, int right, int bottom);
  void FillRect(int left, int top, int right, int bottom);
  void Ellipse(int left, int top, int right, int bottom);
  // The arc of the ellipse in the box from the radial through (startX, startY) to the
  // radial through (endX, endY), counter-clockwise (the Windows default direction);
  // equal radials draw the whole ellipse. The pen only.
  void Arc(int left, int top, int right, int bottom, int startX, int startY, int endX, int endY);

  // Text with its top-left corner at (x, y), in the font colour, on a cell filled with the
  // brush (opaque) unless the brush is clear.
  void TextOut(int x, int y, std::string_view text);
  void TextOut(int x, int y, const char* text) { TextOut(x, y, std::string_view(text)); }
  void TextOut(int x, int y, const QString& text);
  // The advance width and the cell height (ascent + descent) of a text in the font.
  int TextWidth(std::string_view text) const;
  int TextWidth(const char* text) const { return TextWidth(std::string_view(text)); }
  int TextWidth(const QString& text) const;
  int TextHeight(std::string_view text) const;

  // The underlying painter, for drawing that the calls above do not cover (images).
  QPainter& Painter() { return painter_; }

 private:
  void ApplyPen();
  void ApplyBrush();
  void ApplyFont();

  QImage& bitmap_;
  QPainter painter_;
  QColor penColour_{Qt::black};
  int penWidth_ = 1;
  QColor brushColour_{Qt::white};
  bool brushClear_ = false;
  QFont font_;
  int fontHeight_ = -13;
  QColor fontColour_{Qt::black};
  QPoint position_;
};

}  // namespace vrk
