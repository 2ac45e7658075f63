// Overlay texts on real images, saved as PNG files in the test output folder to be looked
// at: a CT and an MR of the corpus, and a mammogram (the corpus has none: an MR image
// given a mammogram's attributes), each rendered, annotated and overlaid as a viewport
// does it.
#include <gtest/gtest.h>

#include <QDir>

#include "display/canvas.h"
#include "display/measurements.h"
#include "display/presentation.h"
#include "display_fixtures.h"

namespace vrk {
namespace {

QImage Viewport(TImages& image, int width, int height) {
  DCMPresentation state;
  state.image = &image;
  Statistics(state, width, height);
  QImage bitmap(width, height, kColourFormat);
  Render(state, bitmap, 0, 0, 0);
  AddLength(state, bitmap, width / 4, height / 2, width / 2, height / 2 + 40, 0, 0);
  AddShape(state, bitmap, width / 2, height / 3, width / 2 + 60, height / 3 + 50, 0, 0, Annotation::kEllipse);
  DrawAnnotations(state, bitmap, 0, 0);
  DrawOverlay(state, bitmap, 0, true);
  return bitmap;
}

int LitPixels(const QImage& bitmap, QRect area) {
  int lit = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) lit += qGray(bitmap.pixel(x, y)) > 200;
  return lit;
}

TEST(OverlayPictures, ComputedTomographyMagneticResonanceAndMammogram) {
  QDir().mkpath(VRK_TEST_OUTPUT_DIR);
  const std::string out = VRK_TEST_OUTPUT_DIR;
  auto ct = test::LoadImage(test::CorpusFile("CT_small.dcm"));
  ASSERT_TRUE(ct);
  ct->windowCentre = 40, ct->windowWidth = 400;
  QImage ctPicture = Viewport(*ct, 512, 512);
  ASSERT_TRUE(ctPicture.save(QString::fromStdString(out + "/overlay_ct.png")));
  auto mr = test::LoadImage(test::CorpusFile("MR_small.dcm"));
  ASSERT_TRUE(mr);
  QImage mrPicture = Viewport(*mr, 640, 480);
  ASSERT_TRUE(mrPicture.save(QString::fromStdString(out + "/overlay_mr.png")));
  auto mg = test::LoadImage(test::CorpusFile("MR_small.dcm"));
  ASSERT_TRUE(mg);
  mg->modality = "MG";
  mg->imageLaterality = "L";
  mg->viewPosition = "MLO";
  mg->kvp = 28;
  mg->exposure = "63";
  mg->anodeTargetMaterial = "MOLYBDENUM";
  mg->focalSpot = "0.3";
  mg->bodyPartThickness = "45";
  mg->entranceDose = "4.2";
  QImage mgPicture = Viewport(*mg, 512, 640);
  ASSERT_TRUE(mgPicture.save(QString::fromStdString(out + "/overlay_mg.png")));
  // Texts in the corners: top left and right of the CT and MR; the mammogram's on the right.
  EXPECT_GT(LitPixels(ctPicture, QRect(0, 0, 60, 12)), 10);
  EXPECT_GT(LitPixels(mrPicture, QRect(540, 0, 100, 12)), 10);
  EXPECT_GT(LitPixels(mgPicture, QRect(412, 0, 100, 12)), 10);
  EXPECT_EQ(LitPixels(mgPicture, QRect(0, 0, 60, 12)), 0);
}

}  // namespace
}  // namespace vrk
