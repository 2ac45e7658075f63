// A large JPEG 2000 first image is shown first as a preview of the right geometry, and
// replaced by the full frame on the window thread; statistics and measurements read only
// the full frame.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/frame_reader.h"
#include "display/measurements.h"
#include "core/uids.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "workstation/viewer/loader_fixture.h"
#include "workstation/viewer/series_loader.h"

namespace vrk {
namespace {

using namespace std::chrono_literals;

// A larger side of 1,024: one halving still keeps the preview side.
constexpr uint16_t kRows = 768, kColumns = 1024;

// The full frame 0 of a file, as the rasters take it.
FrameRecord FullFrame(const std::string& path) {
  TImages image;
  image.fileName = path;
  DcmObj header;
  int64_t offset = 0;
  EXPECT_TRUE(GetDICOMHeader(path, header, offset));
  image.pixelDataOffset = offset;
  image.Read(header);
  EXPECT_TRUE(image.LoadFrame(0));
  image.Normalizar(0);
  return image.LFrames.at(0);
}

double RegionMean(TImages& image) {
  DCMPresentation state;
  state.image = &image;
  double count = 0, deviation = 0;
  return RoiStatistics(state, true, 600, 400, 700, 500, false, 0, count, deviation);
}

TEST(PreviewTest, APreviewHasTheFramesGeometryAndGivesWayToTheFullFrame) {
  test::TempDir dir;
  test::LogCapture log;
  const std::string path = dir.file("mg.dcm");
  ASSERT_TRUE(test::WriteCompressedLoaderObject(path, kJPEG2000Lossless, kRows, kColumns));
  const FrameRecord full = FullFrame(path);

  auto study = std::make_shared<DCMStudy>();
  study->Series.push_back(std::make_unique<DCMSeries>());
  DCMSeries& series = *study->Series[0];
  series.SeriesInstanceUID = test::kLoaderSeriesUID;
  series.Images.push_back(std::make_unique<TImages>());
  series.Images[0]->fileName = path;
  TImages& image = *series.Images[0];
  LoaderPool pool(1, 1);
  auto loaderSignals = std::make_shared<LoaderSignals>();
  loaderSignals->previewFrameBytes = 1;  // every JPEG 2000 first image
  ASSERT_TRUE(CargaSeriesThread::Start(pool, study, series, loaderSignals));
  ASSERT_TRUE(pool.WaitIdle(60s));
  ASSERT_TRUE(image.loaded.load(std::memory_order_acquire));

  // Until this (window) thread takes the full frame, the preview is drawn, nothing measured.
  ASSERT_TRUE(image.preview);
  EXPECT_EQ(image.rows, kRows);
  EXPECT_EQ(image.columns, kColumns);
  EXPECT_TRUE(image.FrameDrawable(0));
  EXPECT_FALSE(image.FrameReady(0));
  ASSERT_EQ(image.LFrames.at(0).size(), full.size());
  EXPECT_NE(image.LFrames[0], full);
  EXPECT_EQ(RegionMean(image), 0.0);

  ASSERT_TRUE(image.TakeFullFrame());
  EXPECT_FALSE(image.preview);
  EXPECT_TRUE(image.FrameReady(0));
  EXPECT_EQ(image.LFrames[0], full);
  // The ramp holds (x + y) * 8: the region's mean is that of the full frame's samples.
  EXPECT_DOUBLE_EQ(RegionMean(image), (649.5 + 449.5) * 8);
  EXPECT_FALSE(image.TakeFullFrame());
}

TEST(PreviewTest, OnlyLargeJpeg2000FirstImagesArePreviewed) {
  test::TempDir dir;
  test::LogCapture log;
  struct Case {
    const char* name;
    const char* syntax;
    uint64_t previewFrameBytes;
    bool previewed;
  };
  const Case cases[] = {
      {"JPEG 2000 above the size", kJPEG2000Lossless, 1, true},
      {"JPEG 2000 below the size", kJPEG2000Lossless, uint64_t{kRows} * kColumns * 2 + 1, false},
      {"previews off", kJPEG2000, 0, false},
      {"JPEG Lossless decodes fast whole", kJPEGLossless, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file("im" + std::to_string(n++) + ".dcm");
    ASSERT_TRUE(test::WriteCompressedLoaderObject(path, c.syntax, kRows, kColumns));
    DCMSeries series;
    TImages image;
    image.fileName = path;
    ASSERT_EQ(ReadObjectInto(image, series, c.previewFrameBytes), ObjectRead::Shown);
    EXPECT_EQ(image.preview, c.previewed);
    EXPECT_EQ(image.FrameReady(0), !c.previewed);
    EXPECT_TRUE(image.FrameDrawable(0));
  }
}

}  // namespace
}  // namespace vrk
