// The viewer's layouts, opening table, arrangement and tool arithmetic, without windows.
#include <gtest/gtest.h>

#include "workstation/viewer/viewer_layout.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk {
namespace {

// Checks the viewer's layout and tool functions as plain arithmetic, by comparing what each call
// returns or changes with numbers worked out by hand. The layout tests go from a cell count to
// rectangles, then to the study, series and image a cell starts at, written as a CellStart of
// three indices counted from 0, with -1 in all three for a cell that gets nothing. The tool tests
// feed in mouse positions, spacings or frame numbers. No state passes between tests, so they may
// run in any order.
TEST(ViewerLayout, CellRectanglesOfEachLayout) {
  struct Case {
    int cells;
    int width, height;
    std::vector<ViewportRect> rects;
  } cases[] = {
      {1, 1160, 665, {{160, 65, 1000, 600}}},
      {2, 1161, 665, {{160, 65, 500, 600}, {660, 65, 500, 600}}},
      // A client area 1000 wide beside the 160 column: 840 / 3 = 280 each.
      {3, 1000, 665, {{160, 65, 280, 600}, {440, 65, 280, 600}, {720, 65, 280, 600}}},
      // 1001 - 160 = 841: w = 280 but the third column starts at 2 x 841 / 3 = 560.
      {3, 1001, 665, {{160, 65, 280, 600}, {440, 65, 280, 600}, {720, 65, 280, 600}}},
      {3, 1002, 665, {{160, 65, 280, 600}, {440, 65, 280, 600}, {721, 65, 280, 600}}},
      {4, 1160, 666, {{160, 65, 500, 300}, {660, 65, 500, 300}, {160, 365, 500, 300}, {660, 365, 500, 300}}},
      {6, 1002, 665,
       {{160, 65, 280, 300}, {440, 65, 280, 300}, {721, 65, 280, 300},
        {160, 365, 280, 300}, {440, 365, 280, 300}, {721, 365, 280, 300}}},
  };
  // The width and height passed are those of the whole client area, and the left column of 160 and
  // top strip of 65 come off first. With 1161 x 665 and two cells, 1161 - 160 = 1001 and 1001 / 2
  // = 500, so the odd pixel stays unused at the right.
  for (const Case& c : cases)
    EXPECT_EQ(LayoutRects(c.cells, 160, 65, c.width, c.height), c.rects) << c.cells << " cells, width " << c.width;
  // A count without a grid of its own gives no rectangles at all, not the nearest grid.
  EXPECT_TRUE(LayoutRects(5, 160, 65, 1000, 600).empty());
}

TEST(ViewerLayout, TheLayoutOfEachCellCount) {
  // The index is the count asked for. 5 is rounded up to the six-cell grid, because LayoutRects
  // has none for five, while 0 and 7 give 0, meaning no layout.
  const int expected[] = {0, 1, 2, 3, 4, 6, 6, 0};
  for (int count = 0; count <= 7; ++count) EXPECT_EQ(LayoutCellCount(count), expected[count]) << count;
}

TEST(ViewerLayout, OpeningTable) {
  struct Case {
    const char* what;
    int studies;
    std::vector<SeriesSummary> series;
    bool singlePort;
    int cellCount;
    // Empty starts do not imply zero cells: eight series expect six cells and no starts.
    std::vector<CellStart> starts;
  } cases[] = {
      {"one CT series", 1, {{"CT", 120}}, false, 1, {{0, 0, 0}}},
      {"one MR series", 1, {{"MR", 30}}, false, 1, {{0, 0, 0}}},
      {"a CR series of 4 images", 1, {{"CR", 4}}, false, 4, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}}},
      {"a DX series of 9 images", 1, {{"DX", 9}}, false, 6,
       {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}}},
      {"5 series", 1, {{"CT", 1}, {"CT", 1}, {"CT", 1}, {"CT", 1}, {"CT", 1}}, false, 5,
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 4, 0}}},
      {"8 series", 1, std::vector<SeriesSummary>(8, {"CT", 1}), false, 6, {}},
      {"no series", 1, {}, false, 0, {}},
      {"3 studies", 3, {}, false, 3, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
      {"7 studies", 7, {}, false, 1, {{0, 0, 0}}},
      {"single port, 5 series", 1, {{"CT", 1}, {"CT", 1}, {"CT", 1}, {"CT", 1}, {"CT", 1}}, true, 1, {{0, 0, 0}}},
      {"single port, 3 studies", 3, {}, true, 1, {{0, 0, 0}}},
      {"single port, no series", 1, {}, true, 1, {}},
      // An audio series takes no cell: the CT and MR series take cells 0 and 1 and keep
      // their own indices.
      {"an AU series first", 1, {{"AU", 1}, {"CT", 10}, {"MR", 10}}, false, 2, {{0, 1, 0}, {0, 2, 0}}},
      {"an AU series and one CR", 1, {{"AU", 1}, {"CR", 2}}, false, 2, {{0, 1, 0}, {0, 1, 1}}},
  };
  for (const Case& c : cases) {
    // The series list matters only for one study; the rows with 3 or 7 studies pass it empty.
    // Above six, images of one DX series are cut to six cells, but seven studies fall back to a
    // single cell.
    const Opening opening = ChooseOpening(c.studies, c.series, c.singlePort);
    EXPECT_EQ(opening.cellCount, c.cellCount) << c.what;
    EXPECT_EQ(opening.starts, c.starts) << c.what;
  }
}

TEST(ViewerLayout, ArrangementKeepsWhatCellsShowExceptForTheSeriesOfOneStudy) {
  // The flags passed to ArrangeStarts say which cells already show a study. A flagged cell gets
  // this value back, and so does a cell for which no study, series or image is left.
  const CellStart none{-1, -1, -1};
  // Several studies: only the cells without a study are filled.
  EXPECT_EQ(ArrangeStarts(3, {}, 4, {true, false, false, false}),
            (std::vector<CellStart>{none, {1, 0, 0}, {2, 0, 0}, none}));
  // One study of one series: images in the empty cells.
  EXPECT_EQ(ArrangeStarts(1, {{"CR", 3}}, 4, {true, false, false, false}),
            (std::vector<CellStart>{none, {0, 0, 1}, {0, 0, 2}, none}));
  // One study of several series: series 0, 1, 2 ... in every cell again.
  EXPECT_EQ(ArrangeStarts(1, {{"CT", 5}, {"AU", 1}, {"CT", 5}}, 3, {true, true, true}),
            (std::vector<CellStart>{{0, 0, 0}, {0, 2, 0}, none}));
  // The flag list may be shorter than the cell count, here empty for two cells.
  EXPECT_EQ(ArrangeStarts(0, {}, 2, {}), (std::vector<CellStart>{none, none}));
}

TEST(ViewerTools, WindowLevelDrag) {
  struct Case {
    int width, level, dx, dy, newWidth, newLevel;
  } cases[] = {
      {2000, 40, 0, -1, 2000, 44},     // up one pixel at width 2000: level + 4
      {400, 40, 0, -1, 400, 41},       // at width 400: level + 1
      {400, 40, 0, 10, 400, 30},       // down lowers the level
      {400, 1600, 5, 0, 415, 1600},    // right widens by level / 500 = 3 a pixel
      {400, 40, 5, 0, 405, 40},
      {3, 40, -10, 0, 1, 40},          // never below 1
      {501, 0, 0, -2, 501, 2},         // 501 / 500 = 1
  };
  // A pixel moves the width by level / 500 and the level by width / 500, in whole numbers and by
  // at least 1: 400 / 500 is 0, yet the level still moves by 1.
  for (const Case& c : cases) {
    int width = c.width, level = c.level;
    // Width and level are changed in place, hence the copies taken from the const case.
    DragWindowLevel(width, level, 100, 100, 100 + c.dx, 100 + c.dy);
    EXPECT_EQ(width, c.newWidth) << c.width << "/" << c.level << " by " << c.dx << "," << c.dy;
    EXPECT_EQ(level, c.newLevel) << c.width << "/" << c.level << " by " << c.dx << "," << c.dy;
  }
}

TEST(ViewerTools, ZoomDragStaysWithinItsBounds) {
  EXPECT_DOUBLE_EQ(DragZoom(1.0, 100, 100, 100, 50), 0.5);   // up magnifies
  EXPECT_DOUBLE_EQ(DragZoom(1.0, 100, 100, 120, 100), 1.2);  // right reduces
  // From 1.0 a pixel is worth 0.01, so 5000 pixels would run far past either end; the factor stops
  // at 0.1 and 10.
  EXPECT_DOUBLE_EQ(DragZoom(1.0, 0, 5000, 0, 0), 0.1);
  EXPECT_DOUBLE_EQ(DragZoom(1.0, 0, 0, 5000, 0), 10.0);
}

TEST(ViewerTools, SpacingWarningOnlyForUncalibratedProjectionsWhoseSpacingsDiffer) {
  EXPECT_EQ(SpacingWarning("CR", "", 0.15, 0.1), "WARNING, Imager PixelSpacing (0.15)!= PixelSpacing ((0.1)");
  EXPECT_EQ(SpacingWarning("CT", "", 0.15, 0.1), "");
  EXPECT_EQ(SpacingWarning("DX", "GEOMETRY", 0.15, 0.1), "");
  EXPECT_EQ(SpacingWarning("MG", "", 0.1, 0.1), "");
  // An imager spacing of 0 counts as absent and gives no warning, although it differs from 0.1.
  EXPECT_EQ(SpacingWarning("IO", "", 0, 0.1), "");
}

TEST(ViewerTools, FrameSteppingStaysAmongTheLoadedFrames) {
  EXPECT_EQ(StepFrame(0, 1, 3), 1);
  // -1 means there is no such frame: stepping neither wraps round nor stays on the last frame.
  EXPECT_EQ(StepFrame(2, 1, 3), -1);
  EXPECT_EQ(StepFrame(0, -1, 3), -1);
  EXPECT_EQ(StepFrame(2, -1, 3), 1);
}

}  // namespace
}  // namespace vrk
