#include "display/bitmap_helpers.h"

#include <gtest/gtest.h>

#include "display/canvas.h"

namespace vrk {
namespace {

uint8_t Grey(const QImage& image, int x, int y) { return image.constScanLine(y)[x]; }

TEST(BitmapHelpers, BlankBitmaps) {
  QImage grey, colour;
  CreateGrayBitmap(grey, 4, 3, Qt::white);
  EXPECT_EQ(grey.format(), kGreyFormat);
  EXPECT_EQ(grey.size(), QSize(4, 3));
  EXPECT_EQ(Grey(grey, 3, 2), 255);
  CreateRGBBitmap(colour, 5, 2, QColor(10, 20, 30));
  EXPECT_EQ(colour.format(), kColourFormat);
  const uchar* line = colour.constScanLine(1);
  EXPECT_EQ(line[12], 10);  // pixel 4: R, G, B
  EXPECT_EQ(line[13], 20);
  EXPECT_EQ(line[14], 30);
  CreateRGBBitmap(colour, 0, 7, Qt::black);
  EXPECT_TRUE(colour.isNull());
  LogicalPalette palette;
  FillGrayPalette(palette);
  EXPECT_EQ(palette.version, 0x300);
  EXPECT_EQ(palette.entries, 256);
  EXPECT_EQ(palette.entry[77].red, 77);
  EXPECT_EQ(palette.entry[77].blue, 77);
}

TEST(BitmapHelpers, SharpenKeepsFlatAreasAndBorders) {
  QImage flat;
  CreateGrayBitmap(flat, 6, 6, QColor(90, 90, 90));
  const uint8_t level = Grey(flat, 0, 0);
  SharpenBitmap(flat);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(Grey(flat, x, y), level);

  QImage dot;
  CreateGrayBitmap(dot, 5, 5, Qt::black);
  dot.scanLine(2)[2] = 255;
  dot.scanLine(0)[0] = 200;  // a border pixel stays as it is
  SharpenBitmap(dot);
  EXPECT_EQ(Grey(dot, 2, 2), 255);  // 12 x 255 / 4 clamped
  EXPECT_EQ(Grey(dot, 1, 1), 0);    // -255 / 4 raised to 0
  EXPECT_EQ(Grey(dot, 3, 2), 0);
  EXPECT_EQ(Grey(dot, 0, 0), 200);

  QImage colour;
  CreateRGBBitmap(colour, 3, 3, Qt::black);
  colour.scanLine(1)[3 + 1] = 100;  // the green of the centre
  SharpenBitmap(colour);
  EXPECT_EQ(colour.constScanLine(1)[3 + 1], 255);  // 1200 / 4 = 300, clamped
  EXPECT_EQ(colour.constScanLine(1)[3 + 0], 0);
}

// A 100 x 50 source into 200 x 200: scale 2, drawn into rows 51 to 147 and columns 1 to
// 197; the rest keeps the colour.
TEST(BitmapHelpers, FitBitmapCentresAndScales) {
  QImage source, target;
  CreateGrayBitmap(source, 100, 50, QColor(200, 200, 200));
  CreateGrayBitmap(target, 200, 200, Qt::black);
  FitBitmap(target, source, QColor(10, 10, 10));
  const uint8_t fill = Grey(target, 0, 0), drawn = Grey(source, 0, 0);
  EXPECT_NE(fill, drawn);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      bool inside = y >= 51 && y <= 147 && x >= 1 && x <= 197;
      ASSERT_EQ(Grey(target, x, y), inside ? drawn : fill) << x << "," << y;
    }
  QImage empty;
  FitBitmap(target, empty, Qt::white);  // nothing to fit: only the fill, no division
  EXPECT_EQ(Grey(target, 100, 100), 255);
}

TEST(BitmapHelpers, PasteBitmapClipsAndConverts) {
  QImage grey, colour;
  CreateGrayBitmap(grey, 4, 4, QColor(60, 60, 60));
  CreateRGBBitmap(colour, 6, 6, Qt::black);
  PasteBitmap(colour, 0, 0, grey);
  EXPECT_EQ(colour.pixel(0, 0), qRgb(0, 0, 0));   // row 0 and column 0 are never written
  EXPECT_EQ(colour.pixel(1, 3), qRgb(60, 60, 60));
  PasteBitmap(colour, 4, 4, grey);                // clipped at the right and bottom edges
  EXPECT_EQ(colour.pixel(5, 5), qRgb(60, 60, 60));

  QImage rgb, target;
  CreateRGBBitmap(rgb, 2, 2, QColor(30, 60, 91));
  CreateGrayBitmap(target, 4, 4, Qt::black);
  PasteBitmap(target, 1, 1, rgb);
  EXPECT_EQ(Grey(target, 1, 1), (30 + 60 + 91) / 3);
  EXPECT_EQ(Grey(target, 3, 3), 0);
}

TEST(BitmapHelpers, DeviceIndependentBitmaps) {
  QImage colour;
  CreateRGBBitmap(colour, 3, 2, QColor(1, 2, 3));
  colour.scanLine(0)[0] = 9;  // top-left red
  std::vector<uint8_t> dib = BitmapToDIB(colour);
  auto u32 = [&](size_t at) { return dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | dib[at + 3] << 24; };
  ASSERT_EQ(dib.size(), 40u + 2 * 12);  // rows of 9 bytes padded to 12
  EXPECT_EQ(u32(0), 40u);
  EXPECT_EQ(u32(4), 3u);
  EXPECT_EQ(u32(8), 2u);
  EXPECT_EQ(dib[14], 24);
  // Bottom-up rows, B, G, R: the top row is the second one.
  EXPECT_EQ(dib[40], 3);
  EXPECT_EQ(dib[42], 1);
  EXPECT_EQ(dib[40 + 12 + 2], 9);

  QImage grey;
  CreateGrayBitmap(grey, 5, 1, QColor(7, 7, 7));
  dib = BitmapToDIB(grey);
  ASSERT_EQ(dib.size(), 40u + 1024 + 8);
  EXPECT_EQ(dib[14], 8);
  EXPECT_EQ(dib[40 + 4 * 200], 200);  // the grey colour table
  EXPECT_TRUE(BitmapToDIB(QImage()).empty());
}

TEST(BitmapHelpers, StretchIntoAnyPainter) {
  QImage source, page;
  CreateRGBBitmap(source, 2, 2, Qt::red);
  CreateRGBBitmap(page, 20, 20, Qt::white);
  QPainter painter(&page);
  EXPECT_EQ(StretchBitmapToDC(painter, 5, 5, 10, 10, source), 0);
  EXPECT_NE(StretchBitmapToDC(painter, 5, 5, 10, 10, QImage()), 0);
  painter.end();
  EXPECT_EQ(page.pixel(10, 10), qRgb(255, 0, 0));
  EXPECT_EQ(page.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_NE(StretchBitmapToDC(painter, 0, 0, 4, 4, source), 0);  // no active painter
}

}  // namespace
}  // namespace vrk
