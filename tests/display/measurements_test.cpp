#include <gtest/gtest.h>

#include <QDir>
#include <cmath>

#include "display/canvas.h"
#include "display/format_float.h"
#include "display/measurements.h"
#include "display/presentation.h"
#include "display_fixtures.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::GreyImage;

// A display state of a rows x columns image filled with `value`, fitted 1:1 into a bitmap
// of the same size (offsets 0, zoom 1) unless a zoom is given.
struct Scene {
  std::unique_ptr<TImages> image;
  DCMPresentation state;
  QImage bitmap;
  Scene(uint16_t rows, uint16_t columns, int32_t value, const char* spacing = "", double zoom = 1.0,
        const char* modality = "CT") {
    image = GreyImage(rows, columns, 16, std::vector<int32_t>(size_t(rows) * columns, value));
    image->modality = modality;
    if (*spacing) {
      image->pixelSpacing[0] = GetTokenValueForTest(spacing, 1);
      image->pixelSpacing[1] = GetTokenValueForTest(spacing, 2);
    }
    state.image = image.get();
    state.zoom = zoom;
    state.windowWidth = 400;
    state.windowLevel = 40;
    bitmap = QImage(static_cast<int>(columns / zoom), static_cast<int>(rows / zoom), kColourFormat);
    bitmap.fill(Qt::black);
  }
  static float GetTokenValueForTest(const std::string& text, int n) {
    size_t at = text.find('\\');
    return std::stof(n == 1 ? text.substr(0, at) : text.substr(at + 1));
  }
};

TEST(Measurements, LengthsInMillimetresOrPixels) {
  Scene ct(200, 200, 0, "0.5\\0.5", 2.0);  // 100 x 100 viewport, offsets 0
  AddLength(ct.state, ct.bitmap, 0, 50, 100, 50, 0, 0);
  const Annotation& length = *ct.state.annotations.back();
  EXPECT_TRUE(length.calibrated);
  EXPECT_FLOAT_EQ(length.value, 100.0f);
  EXPECT_EQ(FormatFloat("##", length.value) + " mm", "100 mm");
  EXPECT_EQ(length.x[1], 200.0f);  // image position of viewport x 100 at zoom 2

  Scene plain(200, 200, 0, "", 2.0);
  AddLength(plain.state, plain.bitmap, 0, 50, 100, 50, 0, 0);
  EXPECT_FALSE(plain.state.annotations.back()->calibrated);
  EXPECT_FLOAT_EQ(plain.state.annotations.back()->value, 200.0f);

  // Rows 0.5 mm apart, columns 0.25 mm apart.
  Scene anisotropic(100, 100, 0, "0.5\\0.25");
  AddLength(anisotropic.state, anisotropic.bitmap, 10, 10, 50, 10, 0, 0);
  AddLength(anisotropic.state, anisotropic.bitmap, 10, 10, 10, 50, 0, 0);
  EXPECT_FLOAT_EQ(anisotropic.state.annotations[0]->value, 10.0f);
  EXPECT_FLOAT_EQ(anisotropic.state.annotations[1]->value, 20.0f);

  // Projection images use the imager pixel spacing unless a calibration mark is set.
  Scene cr(100, 100, 0, "0.3\\0.3", 1.0, "CR");
  cr.image->imagerPixelSpacing[0] = cr.image->imagerPixelSpacing[1] = 0.15f;
  Annotation probe;
  EXPECT_NEAR(Distance(cr.state, probe, 0, 0, 100, 0), 15.0, 1e-4);
  cr.image->calibrationMark = "SOREDEX";
  EXPECT_NEAR(Distance(cr.state, probe, 0, 0, 100, 0), 30.0, 1e-4);
}

TEST(Measurements, AnglesAndCobbAngles) {
  Scene scene(100, 100, 0);
  AddAngle(scene.state, scene.bitmap, 0, 0, 10, 0, 10, 10, 0, 0);
  const float right = scene.state.annotations.back()->value;
  EXPECT_NEAR(right, 89.9998f, 1e-3);  // pi as 3.1416
  EXPECT_EQ(FormatFloat("##", right), "90");
  AddAngle(scene.state, scene.bitmap, 0, 0, 10, 0, 20, 0, 0, 0);  // straight: c = -1 is outside (-1, 1)
  EXPECT_EQ(scene.state.annotations.back()->value, 0.0f);
  AddAngle(scene.state, scene.bitmap, 10, 0, 10, 0, 20, 5, 0, 0);  // a side of length 0
  EXPECT_EQ(scene.state.annotations.back()->value, 0.0f);

  // Lines at -30 and +30 degrees: their perpendiculars meet at about 120 degrees, shown as 60.
  const float cobb = CobbPerpendiculars(nullptr, 100, 1000, 1100, 423, 100, 2000, 1100, 2577);
  EXPECT_NEAR(cobb, 120.0f, 0.1f);
  AddCobbAngle(scene.state, scene.bitmap, 100, 1000, 1100, 423, 100, 2000, 1100, 2577, 0, 0);
  DrawAnnotations(scene.state, scene.bitmap, 0, 0);
  EXPECT_NEAR(scene.state.annotations.back()->value, 60.0f, 0.1f);
  // Vertical, horizontal and parallel lines give 0.
  EXPECT_EQ(CobbPerpendiculars(nullptr, 5, 0, 5, 50, 0, 0, 40, 30), 0.0f);
  EXPECT_EQ(CobbPerpendiculars(nullptr, 0, 5, 50, 5, 0, 0, 40, 30), 0.0f);
  EXPECT_EQ(CobbPerpendiculars(nullptr, 0, 0, 10, 10, 0, 20, 10, 30), 0.0f);
  // Nearly parallel lines far apart (a deep zoom): the perpendiculars meet some 6e9 pixels
  // away, beyond any int; the construction lines are still drawn, held inside the range.
  QImage far(64, 64, kColourFormat);
  far.fill(Qt::black);
  Canvas canvas(far);
  EXPECT_LT(CobbPerpendiculars(&canvas, 0, 0, 60000, 1, 100000, 0, 160000, 2), 1.0f);
}

TEST(Measurements, RegionStatistics) {
  Scene ct(40, 40, 100, "0.5\\0.5");
  AddShape(ct.state, ct.bitmap, 10, 10, 20, 20, 0, 0, Annotation::kRectangle);
  AddShape(ct.state, ct.bitmap, 10, 10, 20, 20, 0, 0, Annotation::kEllipse);
  AddShape(ct.state, ct.bitmap, 30, 30, 50, 50, 0, 0, Annotation::kRectangle);  // partly outside
  DrawAnnotations(ct.state, ct.bitmap, 0, 0);
  const Annotation& box = *ct.state.annotations[0];
  EXPECT_EQ(box.statistics.count, 100);
  EXPECT_EQ(box.statistics.mean, 100);
  EXPECT_EQ(box.text, "M= 100.00, SD= 0.00");
  EXPECT_FLOAT_EQ(box.value, 25.0f);
  EXPECT_EQ(FormatFloat("##.#", box.value), "25");
  const Annotation& ellipse = *ct.state.annotations[1];
  EXPECT_LT(ellipse.statistics.count, 100);
  EXPECT_GT(ellipse.statistics.count, 60);
  EXPECT_EQ(ct.state.annotations[2]->text, "M= 0.00, SD= 0.00");

  // Mean and standard deviation (over n - 1) of modality values: signed, 8-bit, colour.
  auto signedImage = GreyImage(2, 2, 16, {-10, 20, -30, 40}, true);
  DCMPresentation state;
  state.image = signedImage.get();
  double count = 0, deviation = 0;
  EXPECT_DOUBLE_EQ(RoiStatistics(state, true, 0, 0, 2, 2, true, 0, count, deviation), 5.0);
  EXPECT_EQ(count, 4);
  EXPECT_NEAR(deviation, std::sqrt((225.0 + 225 + 1225 + 1225) / 3), 1e-9);
  auto eight = GreyImage(2, 2, 8, {10, 20, 30, 40});
  state.image = eight.get();
  EXPECT_DOUBLE_EQ(RoiStatistics(state, true, 0, 0, 2, 1, false, 0, count, deviation), 15.0);
  auto colour = test::ColourImage(1, 2, {30, 60, 90, 0, 0, 3});
  state.image = colour.get();
  EXPECT_DOUBLE_EQ(RoiStatistics(state, true, 0, 0, 2, 1, false, 0, count, deviation), 30.5);
  EXPECT_EQ(RoiStatistics(state, true, 0, 0, 3, 1, false, 0, count, deviation), 0.0);  // beyond the columns
  EXPECT_EQ(RoiStatistics(state, true, 0, 0, 2, 1, false, 5, count, deviation), 0.0);  // no such frame
}

// The statistics of a region are computed when its box changes, not at every repaint.
TEST(Measurements, RegionStatisticsOncePerChange) {
  Scene ct(20, 20, 100);
  AddShape(ct.state, ct.bitmap, 2, 2, 6, 6, 0, 0, Annotation::kRectangle);
  DrawAnnotations(ct.state, ct.bitmap, 0, 0);
  // The frame changes behind the region's back: a repaint does not read it again...
  for (auto& byte : ct.image->LFrames[0]) byte = 0;
  DrawAnnotations(ct.state, ct.bitmap, 0, 0);
  EXPECT_EQ(ct.state.annotations[0]->text, "M= 100.00, SD= 0.00");
  // ...a move of the region does.
  ct.state.annotations[0]->handle = 1;
  UpdateMeasurements(ct.state, ct.bitmap, 1, 1, 0, 0);
  DrawAnnotations(ct.state, ct.bitmap, 0, 0);
  EXPECT_EQ(ct.state.annotations[0]->text, "M= 0.00, SD= 0.00");

  // A region drawn before frame 0 is there shows zeros, and its statistics once it arrives.
  Scene late(20, 20, 100);
  FrameRecord frame = std::move(late.image->LFrames[0]);
  late.image->LFrames.clear();
  AddShape(late.state, late.bitmap, 2, 2, 6, 6, 0, 0, Annotation::kRectangle);
  DrawAnnotations(late.state, late.bitmap, 0, 0);
  EXPECT_EQ(late.state.annotations[0]->text, "M= 0.00, SD= 0.00");
  late.image->LFrames.push_back(std::move(frame));
  DrawAnnotations(late.state, late.bitmap, 0, 0);
  EXPECT_EQ(late.state.annotations[0]->text, "M= 100.00, SD= 0.00");
}

TEST(Measurements, HitTests) {
  Scene scene(200, 200, 0);
  auto& state = scene.state;
  AddLength(state, scene.bitmap, 50, 50, 150, 150, 0, 0);  // slanted
  Annotation& slanted = *state.annotations.back();
  EXPECT_TRUE(HitTest(slanted, scene.bitmap, 50 + 12, 50, 0, 0, 1));  // 12 pixels from an end: that point
  EXPECT_EQ(slanted.handle, 0);
  EXPECT_FALSE(slanted.selected);
  const float off12 = 12 / std::sqrt(2.0f), off16 = 16 / std::sqrt(2.0f);
  EXPECT_TRUE(HitTest(slanted, scene.bitmap, 100 + off12, 100 - off12, 0, 0, 1));  // the whole length
  EXPECT_EQ(slanted.handle, -1);
  EXPECT_TRUE(slanted.selected);
  EXPECT_FALSE(HitTest(slanted, scene.bitmap, 100 + off16, 100 - off16, 0, 0, 1));
  AddLength(state, scene.bitmap, 50, 20, 150, 20, 0, 0);  // horizontal: its foot never counts as inside
  EXPECT_FALSE(HitTest(*state.annotations.back(), scene.bitmap, 100, 32, 0, 0, 1));

  AddShape(state, scene.bitmap, 20, 20, 180, 180, 0, 0, Annotation::kRectangle);
  Annotation& box = *state.annotations.back();
  EXPECT_TRUE(HitTest(box, scene.bitmap, 184, 100, 0, 0, 1));  // 4 pixels outside the right edge
  EXPECT_EQ(box.handle, -1);
  EXPECT_TRUE(HitTest(box, scene.bitmap, 100, 100, 0, 0, 1));  // the centre lies on the diagonal
  EXPECT_FALSE(HitTest(box, scene.bitmap, 150, 60, 0, 0, 1));

  EXPECT_EQ(SegmentDistance(5, 5, 1, 1, 1.05f, 1.05f), 99999.9f);  // no length
  // The first annotation hit in list order is the one marked.
  for (auto& a : state.annotations) a->moving = false;
  EXPECT_TRUE(HitTest(state, scene.bitmap, 62, 50, 0, 0));
  EXPECT_TRUE(state.annotations[0]->moving);
  EXPECT_FALSE(state.annotations[2]->moving);
}

TEST(Measurements, MovingAndDeleting) {
  Scene scene(100, 100, 0);
  auto& state = scene.state;
  AddCobbAngle(state, scene.bitmap, 10, 10, 20, 15, 10, 40, 20, 45, 0, 0);
  Annotation& cobb = *state.annotations.back();
  cobb.handle = -1;
  cobb.moving = true;
  UpdateMeasurements(state, scene.bitmap, 5, 3, 0, 0);
  EXPECT_EQ(cobb.x[0], 15);
  EXPECT_EQ(cobb.y[3], 48);
  cobb.moving = false;
  cobb.handle = 3;
  UpdateMeasurements(state, scene.bitmap, 2, 0, 0, 0);
  EXPECT_EQ(cobb.x[3], 27);
  EXPECT_EQ(cobb.x[2], 15);

  AddLength(state, scene.bitmap, 0, 0, 10, 0, 0, 0);
  AddLength(state, scene.bitmap, 0, 0, 20, 0, 0, 0);
  AddLength(state, scene.bitmap, 0, 0, 30, 0, 0, 0);
  state.annotations[1]->selected = true;
  state.annotations[3]->moving = true;
  DeleteAnnotations(state, false, Annotation::kLength);
  ASSERT_EQ(state.annotations.size(), 2u);
  EXPECT_EQ(state.annotations[0]->kind, Annotation::kCobbAngle);
  EXPECT_EQ(state.annotations[1]->x[1], 20);
  DeleteAnnotations(state, true, Annotation::kLength);
  EXPECT_EQ(state.annotations.size(), 1u);
}

// Every kind drawn in yellow (red when selected) with its label, white on black.
TEST(Measurements, DrawingEveryKind) {
  Scene scene(256, 256, 100, "0.5\\0.5");
  auto& state = scene.state;
  AddText(state, scene.bitmap, 10, 10, 0, 0, "Label\r\n");
  AddArrow(state, scene.bitmap, 60, 60, 100, 30, 0, 0, "tip");
  AddShape(state, scene.bitmap, 20, 120, 80, 170, 0, 0, Annotation::kRectangle);
  AddShape(state, scene.bitmap, 120, 120, 180, 170, 0, 0, Annotation::kEllipse);
  AddLength(state, scene.bitmap, 20, 220, 120, 220, 0, 0);
  AddAngle(state, scene.bitmap, 150, 60, 200, 80, 230, 30, 0, 0);
  state.annotations[4]->selected = true;
  DrawAnnotations(state, scene.bitmap, 0, 0);
  int yellow = 0, red = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      yellow += scene.bitmap.pixel(x, y) == qRgb(255, 255, 0);
      red += scene.bitmap.pixel(x, y) == qRgb(255, 0, 0);
    }
  EXPECT_GT(yellow, 300);
  EXPECT_GT(red, 80);
  EXPECT_EQ(scene.bitmap.pixel(70, 220), qRgb(255, 0, 0));  // the selected length's line
  QDir().mkpath(VRK_TEST_OUTPUT_DIR);
  scene.bitmap.save(QString(VRK_TEST_OUTPUT_DIR) + "/annotations.png");
}

}  // namespace
}  // namespace vrk
