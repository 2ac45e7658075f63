// Thumbnails drawn from compressed first images, which the codecs decode no larger than
// the thumbnail where they can (JPEG 2000, lossy JPEG), look like the thumbnail of the
// same image stored uncompressed.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "core/uids.h"
#include "display/bitmap_helpers.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "workstation/viewer/loader_fixture.h"
#include "workstation/viewer/thumbs_loader.h"

namespace vrk {
namespace {

// A series of one 320 x 240 ramp image, stored in `syntax`.
std::unique_ptr<DCMSeries> RampSeries(const std::string& path, const std::string& syntax) {
  EXPECT_TRUE(test::WriteCompressedLoaderObject(path, syntax, 240, 320));
  auto series = std::make_unique<DCMSeries>();
  series->SeriesInstanceUID = test::kLoaderSeriesUID;
  auto image = std::make_unique<TImages>();
  image->fileName = path;
  series->Images.push_back(std::move(image));
  return series;
}

QImage Thumbnail(const DCMSeries& series) {
  QImage bitmap;
  CreateRGBBitmap(bitmap, 100, 100, Qt::black);
  EXPECT_TRUE(GetThumbnail(series, bitmap));
  return bitmap.convertToFormat(QImage::Format_RGB888);
}

TEST(ThumbnailTest, CompressedFirstImagesGiveTheThumbnailOfTheUncompressedOne) {
  test::TempDir dir;
  test::LogCapture log;
  const QImage reference = Thumbnail(*RampSeries(dir.file("native.dcm"), kExplicitVRLittleEndian));
  ASSERT_EQ(reference.size(), QSize(100, 75));
  for (const char* syntax : {kJPEG2000Lossless, kJPEG2000, kJPEGLossless}) {
    SCOPED_TRACE(syntax);
    const QImage thumbnail = Thumbnail(*RampSeries(dir.file(std::string(syntax) + ".dcm"), syntax));
    ASSERT_EQ(thumbnail.size(), reference.size());
    double difference = 0;
    for (int y = 0; y < thumbnail.height(); ++y)
      for (int x = 0; x < thumbnail.width(); ++x)
        difference += std::abs(qGray(thumbnail.pixel(x, y)) - qGray(reference.pixel(x, y)));
    EXPECT_LT(difference / (100 * 75), 4.0);
    EXPECT_GT(qGray(thumbnail.pixel(90, 70)), qGray(thumbnail.pixel(5, 5)) + 100);  // the ramp, not black
  }
}

}  // namespace
}  // namespace vrk
