#include "display/image_display.h"

#include <gtest/gtest.h>

#include "display/canvas.h"
#include "display_fixtures.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::GreyImage;
using test::Samples;

int32_t T(int32_t v, int32_t level, int32_t width) { return std::clamp((v - level) * 255 / width + 127, 0, 255); }

// Scale 1, pan 0, window 256/127 on an 8-bit frame: row 0, column 0 (source position 0)
// and the last row and column stay at the fill value; the others are t(stored value).
TEST(ImageDisplay, EightBitFrameAtScaleOne) {
  auto image = GreyImage(6, 8, 8, Samples(6, 8, [](int x, int y) { return 30 * y + x; }));
  ImageDisplay display;
  display.windowWidth = 256;
  display.windowLevel = 127;
  display.AllocGray(8, 6, 99);
  display.ZoomMat(*image, 0, 0, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) {
      int expected = (x == 0 || y == 0 || x == 7 || y == 5) ? 0 : T(30 * y + x, 127, 256);
      EXPECT_EQ(display.raster[size_t(y * 8 + x)], expected) << x << "," << y;
    }
  for (int i = 0; i < 256; ++i) EXPECT_LE(std::abs(T(i, 127, 256) - i), 1);  // within one step of i

  image->inverted = true;  // MONOCHROME1: 255 - t
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[2 * 8 + 3], 255 - T(63, 127, 256));
}

TEST(ImageDisplay, SixteenBitWindowsAndInversion) {
  auto image = GreyImage(4, 4, 16, Samples(4, 4, [](int x, int y) { return -500 + 300 * x + 10 * y; }), true);
  ASSERT_TRUE(image->signedSamples);
  ImageDisplay display;
  display.windowWidth = 400;
  display.windowLevel = 40;
  display.AllocRGB(4, 4, 0);
  display.ZoomMat(*image, 0, 0, 0);
  for (int x = 1; x <= 2; ++x) {
    int v = -500 + 300 * x + 10 * 1;
    const uint8_t* pixel = &display.raster[size_t(3 * (4 + x))];
    EXPECT_EQ(pixel[0], T(v, 40, 400));
    EXPECT_EQ(pixel[1], pixel[0]);
    EXPECT_EQ(pixel[2], pixel[0]);
  }
  image->inverted = true;  // (level - v) x 255 / width + 127
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[size_t(3 * (4 + 1))], std::clamp((40 - (-190)) * 255 / 400 + 127, 0, 255));
}

// Bilinear sampling in 1/256 pixel: at scale 0.5 the odd raster pixels fall halfway
// between two samples; 16-bit sums round toward minus infinity.
TEST(ImageDisplay, BilinearHalfway) {
  auto image = GreyImage(3, 3, 16, {0, 0, 0, 0, -3, 0, 0, 0, 0}, true);
  ImageDisplay display;
  display.scale = 0.5;
  display.windowWidth = 255;
  display.windowLevel = 0;
  display.AllocGray(6, 6, 0);
  // Origin (3 - 3) / 2 = 0: raster (2, 2) is sample (1, 1), (3, 2) halfway to (2, 1).
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[2 * 6 + 2], T(-3, 0, 255));
  EXPECT_EQ(display.raster[2 * 6 + 3], T(-2, 0, 255));  // -1.5 toward minus infinity
}

// The 16-bit sampler blends in 32 bits; every sampled pixel must equal the four-sample
// bilinear sum in 64 bits, floored, at the ends of the signed and unsigned ranges and at
// fractions other than a half. Each pixel is checked through a window of width 255
// centred on its expected value, which maps that value alone to 127.
TEST(ImageDisplay, SixteenBitBlendExactAtRangeEnds) {
  struct Case {
    bool pixelSigned;
    int32_t low, high;
  };
  for (const Case& c : {Case{true, -32768, 32767}, Case{false, 0, 65535}}) {
    const int32_t size = 4, rasterSize = 11;
    const double scale = 0.3;
    std::vector<int32_t> samples(size * size);
    for (int32_t i = 0; i < size * size; ++i) samples[size_t(i)] = (i * 7) % 3 == 0 ? c.high : (i % 2 ? c.low : c.low + 1);
    auto image = GreyImage(size, size, 16, samples, c.pixelSigned);
    // The positions the sampler takes: origin x 256 + step x k, inside (0, (size - 1) x 256).
    const int64_t origin = static_cast<int64_t>((size - rasterSize * scale) / 2), step = static_cast<int64_t>(scale * 256);
    for (int32_t i = 0; i < rasterSize - 1; ++i) {
      for (int32_t j = 0; j < rasterSize - 1; ++j) {
        const int64_t py = origin * 256 + step * i, px = origin * 256 + step * j;
        if (py <= 0 || px <= 0 || py >= (size - 1) * 256 || px >= (size - 1) * 256) continue;
        const int64_t y = py >> 8, x = px >> 8, fy = py & 255, fx = px & 255;
        auto at = [&](int64_t r, int64_t col) { return int64_t{samples[size_t(r * size + col)]}; };
        const int64_t p00 = at(y, x), p01 = at(y, x + 1), p10 = at(y + 1, x), p11 = at(y + 1, x + 1);
        const int64_t sum = p00 * 65536 + 256 * (fx * (p01 - p00) + fy * (p10 - p00)) + fx * fy * (p00 + p11 - p01 - p10);
        ImageDisplay display;
        display.scale = scale;
        display.windowWidth = 255;
        display.windowLevel = static_cast<int32_t>(sum >> 16);
        display.AllocGray(rasterSize, rasterSize, 0);
        display.ZoomMat(*image, 0, 0, 0);
        EXPECT_EQ(display.raster[size_t(i * rasterSize + j)], 127) << "signed " << c.pixelSigned << " at " << i << "," << j;
      }
    }
  }
}

TEST(ImageDisplay, NothingDrawnWithoutAWindowOrAFrame) {
  auto image = GreyImage(4, 4, 8, Samples(4, 4, [](int x, int) { return 100 + x; }));
  ImageDisplay display;
  display.AllocGray(4, 4, 7);
  test::LogCapture log;
  display.ZoomMat(*image, 0, 0, 0);  // window width 0
  EXPECT_TRUE(log.Contains("ERROR, ImageDisplay::ZoomMat, w==0"));
  EXPECT_EQ(display.raster[5], 7);
  display.windowWidth = 256;
  display.ZoomMat(*image, 0, 0, 3);  // no such frame: black
  EXPECT_EQ(display.raster[5], 0);
  image->LFrames[0].resize(5);  // a frame shorter than rows x columns is never read
  display.Fill(7);
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[5], 0);
  for (double scale : {0.0, -1.0, std::nan("")}) {
    display.scale = scale;  // no sampling step: nothing drawn, no division
    display.ZoomMat(*GreyImage(4, 4, 8, Samples(4, 4, [](int, int) { return 200; })), 0, 0, 0);
    EXPECT_EQ(display.raster[5], 0);
  }
  display.AllocGray(0, 5, 0);  // a raster without area
  display.scale = 1;
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_TRUE(display.raster.empty());
}

// A colour image without window values is mapped with width 255 and level 127, which
// gives every channel back as stored; a grey raster takes the mean of the three.
TEST(ImageDisplay, ColourFramesIntoColourAndGreyRasters) {
  std::vector<uint8_t> rgb;
  for (int k = 0; k < 9; ++k) rgb.insert(rgb.end(), {uint8_t(10 * k), uint8_t(200), uint8_t(255 - k)});
  auto image = test::ColourImage(3, 3, rgb);
  ImageDisplay display;
  display.windowWidth = 255;
  display.windowLevel = 127;
  display.AllocRGB(3, 3, 0);
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[3 * 4 + 0], 40);
  EXPECT_EQ(display.raster[3 * 4 + 1], 200);
  EXPECT_EQ(display.raster[3 * 4 + 2], 251);
  display.AllocGray(3, 3, 0);
  display.ZoomMat(*image, 0, 0, 0);
  EXPECT_EQ(display.raster[4], (40 + 200 + 251) / 3);
}

// A pan moves the sampled area: panning right by one raster pixel at scale 1 shows the
// pixel to the left.
TEST(ImageDisplay, PanShiftsTheOrigin) {
  auto image = GreyImage(8, 8, 8, Samples(8, 8, [](int x, int y) { return 10 * x + y; }));
  ImageDisplay display;
  display.windowWidth = 255;
  display.windowLevel = 127;
  display.AllocGray(8, 8, 0);
  display.ZoomMat(*image, 0, 0, 0);
  std::vector<uint8_t> still = display.raster;
  display.ZoomMat(*image, 1, 0, 0);
  EXPECT_EQ(display.raster[3 * 8 + 4], still[3 * 8 + 3]);
}

TEST(ImageDisplay, AutoWindowByModality) {
  // Half the pixels at one value, half at another: low and high are those two bins. CT
  // and MR take a threshold of the mean over the spread; CR and PX the mean itself, so
  // their values stay small here for the bins to reach it.
  struct Case {
    const char* modality;
    int32_t first, second, width, level;
  } const cases[] = {{"CT", 1000, 3000, 2000, 1000}, {"MR", 1000, 3000, 2000, 2000},
                     {"CR", 2, 6, 2, 2},             {"PX", 2, 6, 4, 4}};
  for (const Case& c : cases) {
    auto image = GreyImage(20, 20, 16, Samples(20, 20, [&](int x, int) { return x < 10 ? c.first : c.second; }));
    image->modality = c.modality;
    ImageDisplay display;
    display.AutoWindow(*image, 0);
    EXPECT_EQ(display.windowWidth, c.width) << c.modality;
    EXPECT_EQ(display.windowLevel, c.level) << c.modality;
  }
  // Unsigned samples above 32767 count as themselves, not as negative values.
  auto bright = GreyImage(20, 20, 16, Samples(20, 20, [](int x, int) { return x < 10 ? 40000 : 50000; }));
  bright->modality = "MR";
  ImageDisplay display;
  display.AutoWindow(*bright, 0);
  EXPECT_EQ(display.windowWidth, 10000);
  EXPECT_EQ(display.windowLevel, 45000);
  // A sparse frame whose bins never reach the threshold takes its occupied range instead
  // of a negative width.
  auto sparse = GreyImage(1, 4, 16, {100, 200, 300, 400});
  sparse->modality = "MR";
  display.AutoWindow(*sparse, 0);
  EXPECT_EQ(display.windowWidth, 300);
  EXPECT_EQ(display.windowLevel, 250);
  auto eight = GreyImage(2, 2, 8, {1, 2, 3, 4});
  display.windowWidth = 5;
  display.AutoWindow(*eight, 0);  // 8-bit frames keep their window
  EXPECT_EQ(display.windowWidth, 5);
}

TEST(ImageDisplay, ToBitmapKeepsScanLinePadding) {
  ImageDisplay display;
  display.AllocGray(3, 2, 0);
  display.raster = {1, 2, 3, 4, 5, 6};
  QImage grey(3, 2, kGreyFormat), colour(3, 2, kColourFormat);
  display.ToBitmap(grey);
  display.ToBitmap(colour);
  EXPECT_EQ(grey.constScanLine(1)[2], 6);
  EXPECT_EQ(colour.pixel(2, 1), qRgb(6, 6, 6));
}

}  // namespace
}  // namespace vrk
