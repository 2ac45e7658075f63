// Rasters of real and generated images saved as PNG files in the test output folder, to
// be looked at: a CT with its window and with another, a MONOCHROME1 radiograph, colour
// images (JPEG YCbCr and uncompressed YBR_FULL_422), and a zoomed and panned CT.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>

#include "display/canvas.h"
#include "display/presentation.h"
#include "display_fixtures.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

std::string OutputFile(const std::string& name) {
  QDir().mkpath(VRK_TEST_OUTPUT_DIR);
  return std::string(VRK_TEST_OUTPUT_DIR) + "/" + name;
}

// Renders through a display state fitted to the bitmap, as a viewport does.
QImage Picture(TImages& image, int size, QImage::Format format, int32_t width = 0, int32_t level = 0,
               double zoom = 0, int32_t panX = 0, int32_t panY = 0) {
  DCMPresentation state;
  state.image = &image;
  Statistics(state, size, size);
  if (width != 0) state.windowWidth = width, state.windowLevel = level;
  if (zoom != 0) state.zoom = zoom;
  QImage bitmap(size, size, format);
  Render(state, bitmap, panX, panY, 0);
  return bitmap;
}

double MeanOf(const QImage& image, QRect area) {
  double sum = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) sum += qGray(image.pixel(x, y));
  return sum / (area.width() * area.height());
}

TEST(RasterPictures, ComputedTomography) {
  auto ct = test::LoadImage(test::CorpusFile("693_J2KI.dcm"));
  ASSERT_TRUE(ct);
  QImage own = Picture(*ct, 512, kGreyFormat);  // the file's window 40/100
  QImage bone = Picture(*ct, 512, kGreyFormat, 2000, 500);
  ASSERT_TRUE(own.save(QString::fromStdString(OutputFile("ct_window_40_100.png"))));
  ASSERT_TRUE(bone.save(QString::fromStdString(OutputFile("ct_window_500_2000.png"))));
  // Air outside the body is black in both; the soft-tissue window shows more white.
  EXPECT_LT(MeanOf(own, QRect(10, 10, 40, 40)), 5);
  EXPECT_GT(MeanOf(own, QRect(156, 156, 200, 200)), MeanOf(bone, QRect(156, 156, 200, 200)));

  QImage zoomed = Picture(*ct, 512, kColourFormat, 100, 40, 0.5, 60, -40);  // twice the size, panned
  ASSERT_TRUE(zoomed.save(QString::fromStdString(OutputFile("ct_zoomed_panned.png"))));
  // Panned by (60, -40) raster pixels, what stood at (200, 250) stands at (260, 210).
  QImage plain = Picture(*ct, 512, kColourFormat, 100, 40, 0.5);
  EXPECT_EQ(plain.pixel(200, 250), zoomed.pixel(260, 210));
}

TEST(RasterPictures, MonochromeOneRadiograph) {
  test::TempDir dir;
  // A dark field with a bright disc in stored values: MONOCHROME1 shows the disc dark.
  const int size = 256;
  std::vector<uint8_t> pixels;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double r = std::hypot(x - 128, y - 128);
      uint16_t v = static_cast<uint16_t>(r < 60 ? 3000 : 500 + 4 * x);
      pixels.push_back(static_cast<uint8_t>(v));
      pixels.push_back(static_cast<uint8_t>(v >> 8));
    }
  const std::string file = dir.file("mono1.dcm");
  ASSERT_TRUE(test::WriteImageFile(file, size, size, 16, 1, "MONOCHROME1", "DX", pixels, 1,
                                   {{0x00281050, "1500"}, {0x00281051, "3000"}}));
  auto image = test::LoadImage(file);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->inverted);
  QImage picture = Picture(*image, 256, kGreyFormat);
  ASSERT_TRUE(picture.save(QString::fromStdString(OutputFile("dx_monochrome1.png"))));
  EXPECT_LT(MeanOf(picture, QRect(118, 118, 20, 20)), 30);   // the disc
  EXPECT_GT(MeanOf(picture, QRect(10, 10, 20, 20)), 150);    // the low field
}

TEST(RasterPictures, ColourImages) {
  for (const char* name : {"SC_rgb_jpeg_dcmtk.dcm", "SC_ybr_full_422_uncompressed.dcm", "SC_rgb_rle_16bit.dcm"}) {
    auto image = test::LoadImage(test::CorpusFile(name));
    ASSERT_TRUE(image) << name;
    ASSERT_TRUE(image->colour) << name;
    QImage picture = Picture(*image, 200, kColourFormat, 255, 127);
    ASSERT_TRUE(picture.save(QString::fromStdString(OutputFile(std::string(name) + ".png"))));
    // These test images are bands of red, green and blue: each has a strongly red pixel.
    bool red = false;
    for (int y = 1; y < 199 && !red; ++y)
      for (int x = 1; x < 199 && !red; ++x) {
        QRgb p = picture.pixel(x, y);
        red = qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
      }
    EXPECT_TRUE(red) << name;
  }
}

}  // namespace
}  // namespace vrk
