// The off-screen entry points: a file's frame as a raster, a bitmap and a JPEG.
#include <gtest/gtest.h>

#include "core/jpeg_codec.h"
#include "display/canvas.h"
#include "display/image_display.h"
#include "display_fixtures.h"
#include "platform/files.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vrk {
namespace {

// Little-endian 16-bit samples, frame after frame. Sample k of frame f is 100 * f + k % 200, so
// one position differs by 100 between neighbouring frames: sample 37 of frame 3 is 337, stored as
// 0x51, 0x01.
std::vector<uint8_t> Ramp16(size_t count, int frames) {
  std::vector<uint8_t> out;
  for (int f = 0; f < frames; ++f)
    for (size_t k = 0; k < count; ++k) {
      uint16_t v = static_cast<uint16_t>(100 * f + k % 200);
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
  return out;
}

// A 2500-column image asked for at scale 1 is reduced to 1920 columns.
TEST(OffscreenRaster, WideImagesAreReduced) {
  test::TempDir dir;
  const std::string file = dir.file("wide.dcm");
  ASSERT_TRUE(test::WriteImageFile(file, 10, 2500, 8, 1, "MONOCHROME2", "DX", std::vector<uint8_t>(25000, 50)));
  ImageDisplay display;
  display.fileName = file;
  DcmObj header;
  // The scale goes in as 0 and comes back in display.scale as 2500 / 1920, about 1.302 image
  // pixels to a raster pixel.
  ASSERT_TRUE(display.CreateRaster(header, 0, 0, 0, 0));
  EXPECT_DOUBLE_EQ(display.scale, 2500.0 / 1920);
  EXPECT_EQ(display.width, 1920);
  // 10 rows / 1.302 = 7.68, truncated to 7.
  EXPECT_EQ(display.height, 7);
  EXPECT_EQ(display.windowWidth, 255);  // an 8-bit image without window values
  EXPECT_EQ(header.GetString(0x0008, 0x0060), "DX");
  ASSERT_TRUE(display.CreateRaster(header, 2.5, 0, 0, 0));  // a scale of 2 or more is kept
  EXPECT_EQ(display.width, 1000);
}

// The steps share one display and one growing log, so each looks for a message with its own
// wording.
TEST(OffscreenRaster, FailuresAreLogged) {
  test::TempDir dir;
  test::LogCapture log;
  ImageDisplay display;
  DcmObj header;
  EXPECT_FALSE(display.CreateRaster(header, 0, 0, 0, 0));
  EXPECT_TRUE(log.Contains("ERROR, ImageDisplay::CreateRaster, FileName is empty"));
  display.fileName = dir.file("missing.dcm");
  EXPECT_FALSE(display.CreateRaster(header, 0, 0, 0, 0));
  EXPECT_TRUE(log.Contains("ERROR, CreateRaster, Can't GetDICOMHeader"));
  QImage bitmap;
  // CreateBMP takes the file as an argument and logs a message of its own when the raster beneath
  // it fails.
  EXPECT_FALSE(display.CreateBMP(header, bitmap, dir.file("missing.dcm"), 0, 0, 0, 0));
  EXPECT_TRUE(log.Contains("ERROR, ImageDisplay::CreateBMP, CreateRaster failed"));
  // A frame beyond the file's frames.
  const std::string file = dir.file("one.dcm");
  ASSERT_TRUE(test::WriteImageFile(file, 4, 4, 8, 1, "MONOCHROME2", "OT", std::vector<uint8_t>(16, 1)));
  display.fileName = file;
  // Frames count from 0, so this file has only frame 0.
  EXPECT_FALSE(display.CreateRaster(header, 0, 0, 0, 5));
}

// The JPEG of a multi-frame file's frame 3, named "_mf3.jpg"; a grey image gives one
// component. The bitmap of the same frame carries its values.
TEST(OffscreenRaster, JpegAndBitmapOfAFrame) {
  test::TempDir dir;
  const std::string file = dir.file("multi.dcm");
  ASSERT_TRUE(test::WriteImageFile(file, 16, 16, 16, 1, "MONOCHROME2", "MR", Ramp16(256, 5), 5));
  ImageDisplay display;
  DcmObj header;
  const std::string jpeg = dir.file("1.2.3_mf3.jpg");
  // No frame is passed here: it comes from the "_mf3" in the target's name, which the comparison
  // with the bitmap of frame 3 below confirms.
  ASSERT_TRUE(display.CreateJPEG(header, file, jpeg, 1.0, 1000, 500));
  std::vector<uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(platform::ReadWholeFile(jpeg, bytes, error));
  JpegFrameInfo info;
  ASSERT_TRUE(ReadJpegFrameInfo(bytes.data(), bytes.size(), info));
  EXPECT_EQ(info.components, 1);
  EXPECT_EQ(info.width, 16);
  EXPECT_EQ(info.precision, 8);
  std::vector<uint8_t> decoded(256);
  ASSERT_EQ(DecodeJPEG8(bytes.data(), decoded.data(), static_cast<uint32_t>(bytes.size()), decoded.size()), 0);

  QImage bitmap;
  ASSERT_TRUE(display.CreateBMP(header, bitmap, file, 1.0, 1000, 500, 3));
  EXPECT_EQ(bitmap.format(), kGreyFormat);
  EXPECT_EQ(bitmap.size(), QSize(16, 16));
  // Pixel (5, 2) of frame 3 holds 300 + (2 x 16 + 5) % 200 = 337: t = (337 - 500) x 255 / 1000 + 127.
  EXPECT_EQ(bitmap.constScanLine(2)[5], (337 - 500) * 255 / 1000 + 127);
  // The tolerance of 3 allows for JPEG loss yet still tells frames apart: frame 3 gives 86 here,
  // frame 0 would give (37 - 500) * 255 / 1000 + 127 = 9.
  EXPECT_NEAR(decoded[2 * 16 + 5], bitmap.constScanLine(2)[5], 3);

  std::vector<uint8_t> stream;
  // This form of CreateJPEG has no file argument, so fileName must be set first.
  display.fileName = file;
  ASSERT_TRUE(display.CreateJPEG(header, stream, 0, 0, 0, 0));  // no window in the file: estimated
  EXPECT_GT(display.windowWidth, 0);
  EXPECT_EQ(stream[0], 0xFF);
  EXPECT_EQ(stream[1], 0xD8);
}

TEST(OffscreenRaster, ColourFilesGiveColourRasters) {
  test::TempDir dir;
  const std::string file = dir.file("rgb.dcm");
  std::vector<uint8_t> rgb;
  // Red rises and blue falls by 4 a pixel. The last pixel, k = 63, gives 252 and 3, so the values
  // stay within a byte.
  for (int k = 0; k < 64; ++k) rgb.insert(rgb.end(), {uint8_t(4 * k), 0, uint8_t(255 - 4 * k)});
  ASSERT_TRUE(test::WriteImageFile(file, 8, 8, 8, 3, "RGB", "OT", rgb));
  ImageDisplay display;
  DcmObj header;
  QImage bitmap;
  ASSERT_TRUE(display.CreateBMP(header, bitmap, file, 0, 0, 0, 0));
  EXPECT_EQ(bitmap.format(), kColourFormat);
  // Window 255/127 leaves 8-bit samples unchanged, so pixel (3, 2), which is k = 2 * 8 + 3 = 19,
  // keeps 76, 0, 179.
  EXPECT_EQ(display.windowWidth, 255);
  EXPECT_EQ(display.windowLevel, 127);
  EXPECT_EQ(bitmap.pixel(3, 2), qRgb(4 * 19, 0, 255 - 4 * 19));
  std::vector<uint8_t> stream;
  // fileName is not assigned in this test: the call relies on the file that CreateBMP left in the
  // display.
  ASSERT_TRUE(display.CreateJPEG(header, stream, 0, 0, 0, 0));
  JpegFrameInfo info;
  ASSERT_TRUE(ReadJpegFrameInfo(stream.data(), stream.size(), info));
  EXPECT_EQ(info.components, 3);
}

}  // namespace
}  // namespace vrk
