/*
 * Checks how a display state gets its zoom and window from an image and a viewport, and how
 * rendering uses them. Statistics fills the state and can be run again on it after the image
 * changes. The state holds a plain pointer, so the image must outlive it. Zoom counts image pixels
 * per screen pixel, so larger values show a smaller picture.
 */
#include "display/presentation.h"

#include <gtest/gtest.h>

#include "display/canvas.h"
#include "display_fixtures.h"
#include "support/log_capture.h"

namespace vrk {
namespace {

using test::GreyImage;
using test::Samples;

// The zoom is the larger of rows / height and columns / width, so the whole image fits: 512 x 512
// into 256 x 200 gives 512 / 200 = 2.56, not 512 / 256 = 2.
TEST(DisplayState, FitZoom) {
  struct Case {
    uint16_t rows, columns;
    int32_t width, height;
    double zoom;
  } const cases[] = {
      {512, 512, 256, 200, 2.56},  // 256/200 is not below 512/512: the rows decide
      {256, 1024, 512, 512, 2.0},  // 1.0 < 4.0: the columns decide
      {100, 100, 100, 100, 1.0},   // a tie goes to the rows
      {512, 512, 0, 200, 1.0},     // a viewport without area keeps 1.0
      {512, 512, 300, 0, 1.0},
      {0, 512, 300, 300, 1.0},     // an image without rows too
  };
  for (const Case& c : cases) {
    auto image = GreyImage(c.rows, c.columns, 8, std::vector<int32_t>(size_t(c.rows) * c.columns, 5));
    DCMPresentation state;
    state.image = image.get();
    Statistics(state, c.width, c.height);
    EXPECT_DOUBLE_EQ(state.zoom, c.zoom) << c.rows << "x" << c.columns << " into " << c.width << "x" << c.height;
  }
}

TEST(DisplayState, WindowFromTheImageOrItsPixels) {
  auto values = Samples(20, 20, [](int x, int) { return x < 10 ? 1000 : 3000; });
  auto ct = GreyImage(20, 20, 16, values);
  ct->modality = "CT";
  DCMPresentation state;
  state.image = ct.get();
  Statistics(state, 20, 20);
  // Width is 3000 - 1000 = 2000 and level (1000 + 3000) / 4 = 1000.
  EXPECT_EQ(state.windowWidth, 2000);  // class 0: level (low + high) / 4
  EXPECT_EQ(state.windowLevel, 1000);
  // A window in the image takes precedence over its pixels.
  ct->windowCentre = 40;
  ct->windowWidth = 400;
  Statistics(state, 20, 20);
  EXPECT_EQ(state.windowWidth, 400);
  EXPECT_EQ(state.windowLevel, 40);

  auto dark = GreyImage(4, 4, 16, std::vector<int32_t>(16, -5), true);  // mean 0: bins 0 and 256
  struct Case {
    const char* modality;
    int32_t width, level;
  } const fallbacks[] = {{"CT", 256, 64}, {"MR", 256, 128}, {"PX", 256, 128}, {"DX", 170, 85}};
  // The range 0 to 256 is shared out by modality: CT puts the level at a quarter, MR and PX at
  // half, and DX narrows the width to two thirds, truncated to 170.
  for (const Case& c : fallbacks) {
    dark->modality = c.modality;
    DCMPresentation darkState;
    darkState.image = dark.get();
    Statistics(darkState, 4, 4);
    EXPECT_EQ(darkState.windowWidth, c.width) << c.modality;
    EXPECT_EQ(darkState.windowLevel, c.level) << c.modality;
  }

  auto eight = GreyImage(4, 4, 8, std::vector<int32_t>(16, 3));  // decoding gave it 255/127
  DCMPresentation eightState;
  eightState.image = eight.get();
  Statistics(eightState, 4, 4);
  EXPECT_EQ(eightState.windowWidth, 255);
  EXPECT_EQ(eightState.windowLevel, 127);
  EXPECT_TRUE(eightState.showScale);
  eight->modality = "MG";
  Statistics(eightState, 4, 4);
  EXPECT_FALSE(eightState.showScale);
}

TEST(DisplayState, CopyStateTakesZoomWindowAndModeOnly) {
  DCMPresentation source, target;
  source.zoom = 3.0;
  source.windowWidth = 400;
  source.windowLevel = 40;
  source.displayMode = 1;
  source.showScale = false;
  // The target keeps its own annotations and scale setting; copying must neither clear nor replace
  // them.
  target.annotations.push_back(std::make_unique<Annotation>());
  target.CopyState(source);
  EXPECT_EQ(target.zoom, 3.0);
  EXPECT_EQ(target.windowWidth, 400);
  EXPECT_EQ(target.windowLevel, 40);
  EXPECT_EQ(target.displayMode, 1);
  EXPECT_TRUE(target.showScale);
  EXPECT_EQ(target.annotations.size(), 1u);
  target.ResetZoom();
  EXPECT_EQ(target.zoom, 1.0);
}

// Rendering fills the whole bitmap, grey or colour by its format; the offsets are those
// of the rasters.
TEST(DisplayState, RenderAndOffsets) {
  auto image = GreyImage(10, 10, 8, Samples(10, 10, [](int x, int y) { return 20 * x + y; }));
  DCMPresentation state;
  state.image = image.get();
  state.windowWidth = 255;
  state.windowLevel = 127;
  QImage grey(10, 10, kGreyFormat), colour(10, 10, kColourFormat);
  // Fills that differ from the expected values, so a pixel left undrawn is noticed.
  grey.fill(99);
  colour.fill(Qt::blue);
  Render(state, grey, 0, 0, 0);
  Render(state, colour, 0, 0, 0);
  EXPECT_EQ(grey.constScanLine(0)[0], 0);
  // Pixel (4, 3) holds 20 * 4 + 3 = 83, and window 255/127 maps it to itself.
  EXPECT_EQ(grey.constScanLine(3)[4], 83);
  EXPECT_EQ(colour.pixel(4, 3), qRgb(83, 83, 83));
  QImage empty;
  Render(state, empty, 0, 0, 0);  // nothing to draw into

  int32_t ox = 0, oy = 0;
  state.zoom = 2.0;
  Offsets(state, 4, 4, 1, -1, ox, oy);  // (10 - 4 x 2) / 2 - pan x 2
  // Across: (10 - 8) / 2 - 1 * 2 = -1. Down, with pan -1: 1 + 2 = 3.
  EXPECT_EQ(ox, -1);
  EXPECT_EQ(oy, 3);
  state.zoom = 0.7;
  Offsets(state, 10, 10, 0, 0, ox, oy);  // 1.5 truncated
  EXPECT_EQ(ox, 1);
}

}  // namespace
}  // namespace vrk
