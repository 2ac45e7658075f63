#include "display/reference_lines.h"

#include <gtest/gtest.h>

#include "display/canvas.h"
#include "display/presentation.h"
#include "display_fixtures.h"

namespace vrk {
namespace {

float GetTokenValueForSpacing(const std::string& text, int index) {
  size_t at = text.find('\\');
  return std::stof(index == 0 ? text.substr(0, at) : text.substr(at + 1));
}

std::unique_ptr<TImages> Slice(const char* position, const char* orientation, const char* spacing = "1\\1",
                               uint16_t size = 100) {
  auto image = test::GreyImage(size, size, 8, std::vector<int32_t>(size_t(size) * size, 0));
  image->imagePosition = position;
  image->imageOrientation = orientation;
  image->pixelSpacing[0] = GetTokenValueForSpacing(spacing, 0);
  image->pixelSpacing[1] = GetTokenValueForSpacing(spacing, 1);
  image->frameOfReferenceUID = "1.2.3";
  return image;
}

TEST(ReferenceLines, PlaneAndBorderPositions) {
  auto axial = Slice("-50\\-50\\10", "1\\0\\0\\0\\1\\0");
  DCMPresentation state;
  state.image = axial.get();
  double n[3], d;
  PlaneNormal(state, n[0], n[1], n[2], d);
  EXPECT_EQ(n[2], 1);
  EXPECT_EQ(d, -10);
  // Rows 0.5 mm apart, columns 0.25 mm apart.
  auto fine = Slice("0\\0\\0", "1\\0\\0\\0\\1\\0", "0.5\\0.25");
  ImagePlane plane = PlaneOf(*fine);
  double p[3];
  plane.PixelPosition(100, 0, p);
  EXPECT_DOUBLE_EQ(p[0], 25);
  plane.PixelPosition(0, 100, p);
  EXPECT_DOUBLE_EQ(p[1], 50);
}

// An axial and a coronal slice of one frame of reference: the coronal border crosses the
// axial plane on its left and right columns, and the axial image shows a horizontal line
// at the coronal plane's y.
TEST(ReferenceLines, AxialAndCoronal) {
  auto axial = Slice("-50\\-50\\0", "1\\0\\0\\0\\1\\0");
  auto coronal = Slice("-50\\20\\49.5", "1\\0\\0\\0\\0\\-1");  // y = 20, z from 49.5 down to -49.5
  DCMPresentation onAxial, fromCoronal;
  onAxial.image = axial.get();
  fromCoronal.image = coronal.get();
  double n[3], d;
  PlaneNormal(onAxial, n[0], n[1], n[2], d);
  double coronalNormal[3], cd;
  PlaneNormal(fromCoronal, coronalNormal[0], coronalNormal[1], coronalNormal[2], cd);
  EXPECT_TRUE(PlanesCross(n, coronalNormal));
  double points[2][3];
  ASSERT_EQ(ReferenceLine(fromCoronal, n[0], n[1], n[2], d, points), 2);
  EXPECT_EQ(points[0][0], 49);   // the right column (column 99)
  EXPECT_EQ(points[1][0], -50);  // the left column, walked upward
  EXPECT_NEAR(points[0][2], -0.5, 1e-9);  // the first position past the plane
  ImagePlane plane = PlaneOf(*axial);
  int32_t column = 0, row = 0;
  ASSERT_TRUE(ProjectToPixel(plane, points[0], 0, column, row));
  EXPECT_EQ(row, 70);
  EXPECT_EQ(column, 99);

  QImage bitmap(100, 100, kColourFormat);
  bitmap.fill(Qt::black);
  DrawProjectedLine(onAxial, bitmap, points[0], points[1], 0, 0);
  for (int x : {0, 50, 99}) EXPECT_EQ(bitmap.pixel(x, 70), qRgb(255, 255, 0)) << x;
  EXPECT_EQ(bitmap.pixel(50, 69), qRgb(0, 0, 0));

  // Parallel planes: no crossing, nothing drawn.
  auto other = Slice("-50\\-50\\5", "1\\0\\0\\0\\1\\0");
  DCMPresentation parallel;
  parallel.image = other.get();
  EXPECT_EQ(ReferenceLine(parallel, n[0], n[1], n[2], d, points), 0);
}

TEST(ReferenceLines, NothingWithoutSpacingOrOnThePlane) {
  auto axial = Slice("-50\\-50\\0", "1\\0\\0\\0\\1\\0");
  auto coronal = Slice("-50\\20\\50", "1\\0\\0\\0\\0\\-1", "0\\0");
  DCMPresentation onAxial, fromCoronal;
  onAxial.image = axial.get();
  fromCoronal.image = coronal.get();
  double n[3], d, points[2][3];
  PlaneNormal(onAxial, n[0], n[1], n[2], d);
  EXPECT_EQ(ReferenceLine(fromCoronal, n[0], n[1], n[2], d, points), 0);  // no spacing
  // A plane through a row of border positions (D = 0 there) hides the crossing on the
  // left and right columns: z = 0 is row 50 of a coronal slice from 50 down.
  auto through = Slice("-50\\20\\50", "1\\0\\0\\0\\0\\-1");
  fromCoronal.image = through.get();
  EXPECT_EQ(ReferenceLine(fromCoronal, n[0], n[1], n[2], d, points), 0);

  auto flat = Slice("-50\\-50\\0", "1\\0\\0\\0\\1\\0", "0\\0");
  onAxial.image = flat.get();
  QImage bitmap(100, 100, kColourFormat);
  bitmap.fill(Qt::black);
  const double p[3] = {-50, 20, 0}, q[3] = {49, 20, 0};
  DrawProjectedLine(onAxial, bitmap, p, q, 0, 0);
  for (int x = 0; x < 100; ++x) ASSERT_EQ(bitmap.pixel(x, 70), qRgb(0, 0, 0));
}

// An oblique plane (all three determinants above 0.1, each larger than the next) draws
// the same line three times over.
TEST(ReferenceLines, ObliquePlaneSolutionsAgree) {
  auto oblique = Slice("0\\0\\0", "0.7071\\-0.7071\\0\\0.4082\\0.4082\\-0.8165");
  ImagePlane plane = PlaneOf(*oblique);
  double p[3];
  plane.PixelPosition(30.001, 40.001, p);  // a little inside the pixel, so that truncation is stable
  for (int projection = 0; projection < 3; ++projection) {
    int32_t column = 0, row = 0;
    ASSERT_TRUE(ProjectToPixel(plane, p, projection, column, row)) << projection;
    EXPECT_EQ(column, 30) << projection;
    EXPECT_EQ(row, 40) << projection;
  }
}

}  // namespace
}  // namespace vrk
