#include "display/canvas.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <thread>
#include <vector>

namespace vrk {
namespace {

QImage Black(int width, int height, QImage::Format format = kColourFormat) {
  QImage image(width, height, format);
  image.fill(Qt::black);
  return image;
}

int CountColour(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour;
  return count;
}

TEST(Canvas, TextHeightsInTheWindowsSense) {
  QImage image = Black(200, 100);
  Canvas canvas(image);
  canvas.SetFontHeight(-11);  // a character height of 11 pixels
  EXPECT_EQ(canvas.Painter().font().pixelSize(), 11);
  EXPECT_EQ(canvas.Painter().fontInfo().family(), kDefaultFontFamily);
  const int cell = canvas.TextHeight("Ag");
  EXPECT_GE(cell, 12);
  EXPECT_LE(cell, 14);
  canvas.SetFontHeight(cell);  // a positive height is the whole cell
  EXPECT_EQ(canvas.TextHeight("Ag"), cell);
  canvas.SetFontSize(18);  // 18 points at 96 dots per inch
  EXPECT_EQ(canvas.FontHeight(), -24);
  EXPECT_GT(canvas.TextWidth("WWW"), canvas.TextWidth("iii"));
}

TEST(Canvas, OpaqueAndClearText) {
  QImage image = Black(120, 40);
  {
    Canvas canvas(image);
    canvas.SetFontHeight(-11);
    canvas.SetBrushColour(QColor(0, 0, 255));
    canvas.SetFontColour(Qt::white);
    canvas.TextOut(5, 5, "Hello");
    const int width = canvas.TextWidth("Hello"), height = canvas.TextHeight("Hello");
    // The cell is filled with the brush, corner to corner, and nothing beyond.
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(5 + width - 1, 5 + height - 1), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(5 + width, 5), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 5 + height), qRgb(0, 0, 0));
    int lit = 0;  // the glyphs, in the font colour (smoothed at their edges)
    for (int y = 5; y < 5 + height; ++y)
      for (int x = 5; x < 5 + width; ++x) lit += qRed(image.pixel(x, y)) > 128;
    EXPECT_GT(lit, 10);
    canvas.SetBrushClear();
    canvas.TextOut(5, 25, "Hello");
    EXPECT_EQ(image.pixel(5, 25), qRgb(0, 0, 0));
  }
}

TEST(Canvas, TextFromFilesLosesItsControlCharacters) {
  EXPECT_EQ(DisplayText("A\r\nB\x1b[31m\x7f"), QString("AB[31m"));
  EXPECT_EQ(DisplayText("Mu\xf1oz \x80 \x99"), QString::fromUtf8("Muñoz € ™"));
}

TEST(Canvas, ShapesTakeTheirBoxWithoutTheRightAndBottomEdges) {
  QImage image = Black(20, 20);
  Canvas canvas(image);
  canvas.SetPenColour(Qt::red);
  canvas.SetBrushColour(Qt::green);
  canvas.Rectangle(2, 2, 8, 6);
  EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(7, 5), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(8, 5), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(7, 6), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(4, 4), qRgb(0, 255, 0));
  canvas.FillRect(10, 10, 12, 11);
  EXPECT_EQ(CountColour(image, qRgb(0, 255, 0)), 4 * 2 + 2);
}

// Arcs run counter-clockwise from the start radial to the end radial; equal radials draw
// the whole ellipse.
TEST(Canvas, ArcsWithRadials) {
  auto quadrants = [](const QImage& image) {
    int counts[4] = {0, 0, 0, 0};  // upper right, upper left, lower left, lower right
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, y) == qRgb(255, 255, 0)) {
          bool upper = y < 40, left = x < 40;
          ++counts[upper ? (left ? 1 : 0) : (left ? 2 : 3)];
        }
    return std::vector<int>(counts, counts + 4);
  };
  QImage whole = Black(81, 81);
  {
    Canvas canvas(whole);
    canvas.SetPenColour(QColor(255, 255, 0));
    canvas.Arc(10, 10, 71, 71, 0, 0, 0, 0);
  }
  for (int count : quadrants(whole)) EXPECT_GT(count, 20);
  QImage quarter = Black(81, 81);
  {
    Canvas canvas(quarter);
    canvas.SetPenColour(QColor(255, 255, 0));
    canvas.Arc(10, 10, 71, 71, 80, 40, 40, 0);  // from three o'clock to twelve
  }
  std::vector<int> q = quadrants(quarter);
  EXPECT_GT(q[0], 20);
  EXPECT_LE(q[1] + q[2] + q[3], 4);
}

// Canvases on different bitmaps draw text at once on several threads, with the same result
// as one thread.
TEST(Canvas, DrawsOnWorkerThreads) {
  auto draw = [](QImage& image) {
    image = Black(300, 60);
    Canvas canvas(image);
    canvas.SetFontSize(18);
    canvas.SetFontBold(true);
    canvas.SetFontColour(Qt::white);
    canvas.SetBrushColour(Qt::black);
    for (int i = 0; i < 20; ++i) canvas.TextOut(5 + i, 5, "Thread 12345");
    canvas.SetPenColour(Qt::red);
    canvas.Line(0, 50, 299, 50);
  };
  QImage reference;
  draw(reference);
  std::vector<QImage> images(6);
  std::vector<std::thread> threads;
  for (auto& image : images) threads.emplace_back([&image, &draw] { draw(image); });
  for (auto& t : threads) t.join();
  for (const auto& image : images) EXPECT_EQ(image, reference);
}

TEST(Canvas, GreyBitmapsTakeTheGreyOfAColour) {
  QImage grey = Black(10, 10, kGreyFormat);
  Canvas canvas(grey);
  canvas.SetBrushColour(Qt::white);
  canvas.FillRect(0, 0, 5, 10);
  EXPECT_EQ(grey.constScanLine(3)[2], 255);
  EXPECT_EQ(grey.constScanLine(3)[7], 0);
}

}  // namespace
}  // namespace vrk
