// The film's composition and the print table: the grid's cells and lines, blank boxes,
// and the table's values for the gammas and contrast presets users pick.
#include <gtest/gtest.h>

#include "display/bitmap_helpers.h"
#include "display/canvas.h"
#include "print/film_box.h"
#include "print/jpeg_image.h"
#include "print/print_lut.h"

namespace vrk {
namespace {

// The page starts in a single known colour, so a test can tell pixels that Compose drew from grid
// lines and margins it left alone.
QImage Page(int width, int height, const QColor& colour) {
  QImage page;
  CreateRGBBitmap(page, width, height, colour);
  return page;
}

QImage Grey(int width, int height, int level) {
  QImage bitmap;
  CreateGrayBitmap(bitmap, width, height, QColor(level, level, level));
  return bitmap;
}

// The boxes stay unfilled and Gamma keeps its default. A test that wants an image must set both
// Bitmap and Filled on a box, otherwise Compose draws that box blank.
FilmBox Film(int rows, int columns, const char* medium) {
  FilmBox film;
  film.FilmRows = rows;
  film.FilmColumns = columns;
  film.Medium = medium;
  return film;
}

// One column needs two grid lines, so the cell is 330 - 2 = 328 pixels wide and covers 1 to 328.
// Pixels 0 and 329 are lines and keep the page's colour.
TEST(FilmCompose, OneBoxInThePreviewIsOneCellOf328At1x1) {
  FilmBox film = Film(1, 1, "BLUE FILM");
  film.Boxes[0].Bitmap = Grey(50, 50, 200);
  film.Boxes[0].Filled = true;
  QImage preview = Page(330, 330, Qt::black);
  film.Compose(preview);
  EXPECT_EQ(preview.pixelColor(0, 0), QColor(Qt::black));
  // The bitmap is scaled into the cell (its outermost source pixels are not
  // interpolated and keep the cell's background).
  EXPECT_EQ(qRed(preview.pixel(5, 5)), 200);
  EXPECT_EQ(qRed(preview.pixel(320, 320)), 200);
  EXPECT_EQ(preview.pixelColor(329, 329), QColor(Qt::black));
  EXPECT_EQ(preview.pixelColor(329, 1), QColor(Qt::black));
}

// Three columns need four lines: (1700 - 4) / 3 = 565 with one pixel over. The cells start at 1,
// 567 and 1133, each a cell and a line after the last. The third ends at 1697, so 1698 is its line
// and 1699 the leftover pixel.
TEST(FilmCompose, ThreeColumnsOnA1700PageAre565WideAt1And567And1133) {
  FilmBox film = Film(3, 3, "CLEAR FILM");  // unfilled boxes are drawn black
  QImage page = Page(1700, 2337, Qt::white);
  film.Compose(page);
  const int y = 400;
  for (int x : {0, 566, 1132, 1698, 1699}) EXPECT_EQ(page.pixelColor(x, y), QColor(Qt::white)) << x;
  for (int x : {1, 565, 567, 1131, 1133, 1697}) EXPECT_EQ(page.pixelColor(x, y), QColor(Qt::black)) << x;
  // The blank boxes took the cell's size.
  EXPECT_EQ(film.Boxes[0].Bitmap.size(), QSize(565, (2337 - 4) / 3));
  EXPECT_EQ(film.Boxes[0].Bitmap.format(), kGreyFormat);
}

TEST(FilmCompose, OnlyUpperCasePaperIsWhite) {
  struct Case {
    const char* medium;
    QColor colour;
  };
  for (const Case& c : {Case{"PAPER", Qt::white}, Case{"paper", Qt::black}, Case{"FILM", Qt::black}}) {
    FilmBox film = Film(1, 2, c.medium);
    // Red is neither background colour, so a cell that was never drawn fails for all three media.
    QImage page = Page(101, 51, Qt::red);
    film.Compose(page);
    EXPECT_EQ(page.pixelColor(10, 10), c.colour) << c.medium;
    EXPECT_EQ(film.Boxes[1].Bitmap.pixelColor(0, 0), c.colour) << c.medium;
    EXPECT_FALSE(film.Boxes[1].Filled);
  }
}

// The 100 x 50 image is doubled to 200 x 100, which leaves 50 free rows above and below it in the
// cell. It covers rows 51 to 150, so row 30 and row 170 show the background while row 101 lies
// inside.
TEST(FilmCompose, ImagesKeepTheirAspectCentredInTheCell) {
  FilmBox film = Film(1, 1, "FILM");
  film.Boxes[0].Bitmap = Grey(100, 50, 255);  // wider than the cell: fills its width
  film.Boxes[0].Filled = true;
  QImage page = Page(202, 202, Qt::black);  // one cell of 200 x 200 at (1, 1)
  film.Compose(page);
  EXPECT_EQ(page.pixelColor(1, 30), QColor(Qt::black));    // above the image
  EXPECT_EQ(page.pixelColor(6, 101), QColor(Qt::white));   // its middle row, near both edges
  EXPECT_EQ(page.pixelColor(195, 101), QColor(Qt::white));
  EXPECT_EQ(page.pixelColor(100, 170), QColor(Qt::black));  // below it
}

// The gamma goes into the saved picture only. If SaveJPEG changed the box's bitmap, the second
// save would apply gamma 2 to 179 instead of 128 and the two pictures would differ.
TEST(FilmCompose, SavingThePictureTwiceLeavesTheBoxesAsTheyWere) {
  FilmBox film = Film(1, 1, "FILM");
  film.Gamma = 2.0f;
  film.Boxes[0].Bitmap = Grey(10, 10, 128);
  film.Boxes[0].Filled = true;
  JpegImage first, second;
  film.SaveJPEG(first, 60, 60);
  film.SaveJPEG(second, 60, 60);
  EXPECT_EQ(qRed(film.Boxes[0].Bitmap.pixel(5, 5)), 128);
  EXPECT_EQ(first.Bitmap(), second.Bitmap());
  EXPECT_EQ(qRed(first.Bitmap().pixel(30, 30)), 179);  // 128 through gamma 2
}

TEST(FilmCompose, ACopyOfTheFilmIsIndependent) {
  FilmBox film = Film(1, 1, "FILM");
  FilmBox job = film;
  job.Boxes[0].Bitmap.fill(Qt::white);
  job.Boxes[0].Filled = true;
  EXPECT_EQ(film.Boxes[0].Bitmap.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_FALSE(film.Boxes[0].Filled);
  // Clearing keeps the number of boxes at 24 and gives them small 100 x 100 bitmaps; Compose later
  // resizes the blank ones it draws to the cell.
  film.ClearBoxes();
  EXPECT_EQ(film.Boxes.size(), 24u);
  EXPECT_EQ(film.Boxes[23].Bitmap.size(), QSize(100, 100));
}

TEST(PrintTable, GammaAndContrastCases) {
  const PrintLUT plain = MakeGammaContrastLUT(1.0f, 0);
  // The plain table is not the identity: integer division makes each level from 1 up one lower, so
  // 1 becomes 0 and 255 becomes 254. The pixel values expected in these print tests follow from
  // that.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(plain[i], i * 255 / 256) << i;
  const PrintLUT bright = MakeGammaContrastLUT(2.0f, 0);
  // Gamma 2 lifts dark and middle levels strongly (1 to 15, 128 to 179) but leaves the top at 254,
  // as in the plain table.
  EXPECT_EQ(bright[1], 15);
  EXPECT_EQ(bright[128], 179);
  EXPECT_EQ(bright[255], 254);
  const PrintLUT hard = MakeGammaContrastLUT(1.0f, 5);
  // The hard preset turns around 128. Between 43 and 213 the output climbs from 1 to 254, 253
  // levels over 170 inputs, or about one and a half times as steep as plain; levels outside are
  // cut to 0 or 255.
  for (int i = 0; i <= 42; ++i) EXPECT_EQ(hard[i], 0) << i;
  EXPECT_EQ(hard[43], 1);
  EXPECT_EQ(hard[128], 128);
  EXPECT_EQ(hard[213], 254);
  for (int i = 214; i < 256; ++i) EXPECT_EQ(hard[i], 255) << i;
  const PrintLUT soft = MakeGammaContrastLUT(1.0f, -5);
  // The soft preset squeezes the whole input range into 63 to 195, so neither full black nor full
  // white is reached.
  EXPECT_EQ(soft[0], 63);
  EXPECT_EQ(soft[255], 195);
  // Contrasts beyond the presets give the plain table. They are not limited to the nearest preset,
  // so 6 does not act like 5.
  for (int contrast : {6, 7, -6, -7, 100})
    EXPECT_EQ(MakeGammaContrastLUT(1.0f, contrast).entry, plain.entry) << contrast;
  // No gamma selected in the setup reads as 0: the plain gamma.
  EXPECT_EQ(MakeGammaContrastLUT(0.0f, 0).entry, plain.entry);
}

TEST(PrintTable, PixelsThroughTheTable) {
  const PrintLUT plain = MakeGammaContrastLUT(1.0f, 0);
  QImage colour(2, 1, kColourFormat);
  colour.setPixel(0, 0, qRgb(30, 20, 10));
  colour.setPixel(1, 0, qRgb(255, 0, 128));
  uint8_t grey[2];
  ASSERT_TRUE(BitmapToPixels(plain, colour, grey, false));
  // A colour pixel becomes grey as the mean of its three table outputs: 30, 20, 10 map to 29, 19,
  // 9, whose mean is 19.
  EXPECT_EQ(grey[0], (29 + 19 + 9) / 3);
  uint8_t planes[6];
  ASSERT_TRUE(BitmapToPixels(plain, colour, planes, true));
  // Colour output is planar: the reds of both pixels come first, then the greens, then the blues.
  // The buffer therefore needs three bytes a pixel, against one for grey.
  EXPECT_EQ(std::vector<uint8_t>(planes, planes + 6), (std::vector<uint8_t>{29, 254, 19, 0, 9, 127}));
  // 32-bit pixels keep their fourth byte; 16-bit ones become 24-bit.
  QImage argb(1, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(255, 128, 1, 77));
  ApplyPrintLUT(plain, argb);
  EXPECT_EQ(argb.pixel(0, 0), qRgba(254, 127, 0, 77));
  QImage rgb16(1, 1, QImage::Format_RGB16);
  rgb16.fill(Qt::white);
  ApplyPrintLUT(plain, rgb16);
  EXPECT_EQ(rgb16.format(), kColourFormat);
  EXPECT_EQ(rgb16.pixel(0, 0), qRgb(254, 254, 254));
}

}  // namespace
}  // namespace vrk
