// The viewer on series of pydicom's CT slice: opening and layouts, the pointer tools
// against the display layer's own results, presets and keys, reference lines, close.
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <regex>

#include "core/log_writer.h"
#include "display/measurements.h"
#include "display/presentation.h"
#include "platform/ini_file.h"
#include "viewer_fixture.h"
#include "workstation/viewer/viewer_tools.h"

namespace vrk::test {
namespace {

// The middle of a cell, away from the overlay texts in its corners.
QPoint Centre(const TChildImage& cell) { return {cell.width() / 2, cell.height() / 2}; }

// The cell's image area rendered anew from its display state: what the cell must show
// under its texts and border.
QImage Rendered(const TChildImage& cell) {
  // QImage equality also demands equal size and format, so both are taken from the cell's bitmap.
  // The new pixels start uninitialised; a comparison means something only where Render writes.
  QImage bitmap(cell.Bitmap().size(), cell.Bitmap().format());
  Render(*cell.current, bitmap, cell.panX, cell.panY, static_cast<uint32_t>(cell.frameIndex));
  return bitmap;
}

// The middle quarter of both bitmaps holds the same pixels.
bool SameMiddle(const QImage& a, const QImage& b) {
  // A quarter of each side, centred: in a 1020 by 600 bitmap it starts at (382, 225) and spans 255
  // by 150. It is computed from a alone, so both bitmaps must have the same size.
  const QRect middle(a.width() * 3 / 8, a.height() * 3 / 8, a.width() / 4, a.height() / 4);
  return a.copy(middle) == b.copy(middle);
}

class ViewerTest : public ViewerFixture {};

TEST_F(ViewerTest, OneCTSeriesOpensInOneCellWithItsFirstImageDrawn) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.3.1"}})));
  EXPECT_EQ(form.cellCount, 1);
  TChildImage& cell = *form.Cell(0);
  // Fatal on failure, because the lines below dereference cell.current.
  ASSERT_TRUE(cell.ShowsImage());
  EXPECT_TRUE(cell.isVisible());
  EXPECT_FALSE(form.Cell(1)->isVisible());
  EXPECT_EQ(cell.imageIndex, 0);
  EXPECT_EQ(cell.current->sopInstanceUID, "1.2.3.1.1");
  // The thumbnail column of one study of one series is lower than its box: the box
  // narrows to the column's 140 pixels, and the cell takes the rest.
  EXPECT_EQ(form.ScrollBox1->width(), 140);
  EXPECT_EQ(cell.geometry(), QRect(140, 65, 1020, 600));
  EXPECT_TRUE(SameMiddle(cell.Bitmap(), Rendered(cell)));
  // The comparison above would also hold for two black bitmaps; this rules that out.
  EXPECT_NE(cell.Bitmap().pixel(Centre(cell)), QColor(Qt::black).rgb());
  // The image fits the cell: 128 rows into 600.
  EXPECT_DOUBLE_EQ(cell.current->zoom, 128.0 / 600);
  SaveScreenshot(form, "viewer_ct_1x1");
}

TEST_F(ViewerTest, EachCellIsFramedOnePixelWideInItsSelectionColour) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.4.3", "CR", 2}})));
  // The two images of one CR series take a cell each, which gives the loop one selected and one
  // unselected cell to look at.
  ASSERT_EQ(form.cellCount, 2);
  ASSERT_TRUE(form.Cell(0)->selected);
  ASSERT_FALSE(form.Cell(1)->selected);
  for (int k = 0; k < 2; ++k) {
    const QImage& bitmap = form.Cell(k)->Bitmap();
    const QRgb frame = QColor(k == 0 ? Qt::yellow : Qt::red).rgb();
    const int w = bitmap.width(), h = bitmap.height();
    // Wrong border pixels are summed so that a bad frame fails once and not once a pixel. Corners
    // are visited by both loops, which does no harm as the sum must be 0.
    int off = 0;
    for (int x = 0; x < w; ++x) off += (bitmap.pixel(x, 0) != frame) + (bitmap.pixel(x, h - 1) != frame);
    for (int y = 0; y < h; ++y) off += (bitmap.pixel(0, y) != frame) + (bitmap.pixel(w - 1, y) != frame);
    EXPECT_EQ(off, 0) << "cell " << k;
    // One pixel wide: the next column in is the cell's own again.
    EXPECT_NE(bitmap.pixel(1, h / 2), frame) << "cell " << k;
    EXPECT_NE(bitmap.pixel(w - 2, h / 2), frame) << "cell " << k;
  }
}

TEST_F(ViewerTest, AtLogLevelTwoTheOpenAndEachCellsFirstImagePaintAreLoggedOnTheMonotonicClock) {
  std::filesystem::create_directories(dir.file("logs"));
  std::tm today{};
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &today);
  char name[32];
  std::strftime(name, sizeof name, "logs/%Y%m%d_vrk.log", &today);
  SetLogTarget(dir.file(name), "", "");
  LogLevel = 2;
  // Taken before the open, as the lower bound for the times in the log. They can be compared with
  // it only if they come from the same clock.
  const double before = std::stod(MonotonicMilliseconds());
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.4.4", "CR", 2}})));
  const QRect shown(form.Cell(1)->mapToGlobal(QPoint(0, 0)), form.Cell(1)->size());
  // The first paint comes out of the event loop and may still be pending when Open returns, so the
  // log is polled for it.
  ASSERT_TRUE(WaitFor([&] { return Log().find("cell 1 first image painted") != std::string::npos; }));
  // Painted again: no second line.
  form.Cell(1)->repaint();
  // repaint() paints before it returns, so a second line would already be in the log here. The
  // text is kept in a variable because the smatch results below point into it.
  const std::string log = Log();
  std::smatch opened;
  ASSERT_TRUE(std::regex_search(log, opened, std::regex(R"(DEBUG, TViewerFrm::OpenStudy, ([\d.]+) ms)")));
  // The cell is counted from 0 but image and frame from 1: cell 1 holds the second CR image.
  // Groups 1 to 4 are the cell's place and size on the screen, where x and y may be negative, and
  // group 5 is the time.
  const std::regex painted(R"(DEBUG, TChildImage::paintEvent, cell 1 first image painted, image 2 frame 1, )"
                           R"(at (-?\d+),(-?\d+) (\d+)x(\d+), ([\d.]+) ms)");
  std::smatch line;
  ASSERT_TRUE(std::regex_search(log, line, painted));
  EXPECT_EQ(QRect(std::stoi(line[1]), std::stoi(line[2]), std::stoi(line[3]), std::stoi(line[4])), shown);
  // The chain to prove is before <= opened <= painted <= now.
  const double openedAt = std::stod(opened[1]), paintedAt = std::stod(line[5]);
  EXPECT_LE(before, openedAt);
  EXPECT_LE(openedAt, paintedAt);
  EXPECT_LE(paintedAt, std::stod(MonotonicMilliseconds()));
  // The suffix is the log after the first match, so not finding the text there means the paint was
  // logged once, despite the repaint.
  const std::string suffix = line.suffix();
  EXPECT_EQ(suffix.find("cell 1 first image painted"), std::string::npos);
}

TEST_F(ViewerTest, LayoutsChosenByWhatIsOpened) {
  struct Case {
    const char* what;
    std::vector<SeriesSpec> series;
    int cellCount;
    int shown;
  } cases[] = {
      {"a CR series of 4 images", {{"1.2.4.1", "CR", 4}}, 4, 4},
      {"5 series", {{"1.2.5.1", "CT", 1, kAxial, "1"}, {"1.2.5.2", "CT", 1, kAxial, "2"},
                    {"1.2.5.3", "CT", 1, kAxial, "3"}, {"1.2.5.4", "CT", 1, kAxial, "4"},
                    {"1.2.5.5", "CT", 1, kAxial, "5"}}, 6, 5},
  };
  for (const Case& c : cases) {
    TViewerFrm& form = Open(One(MakeStudy(c.series)));
    EXPECT_EQ(form.cellCount, c.cellCount) << c.what;
    int shown = 0;
    // Counted apart from cellCount because a layout can have cells to spare: 5 series open in 6
    // cells and leave one empty.
    for (int k = 0; k < form.cellCount; ++k) shown += form.Cell(k)->ShowsImage() ? 1 : 0;
    EXPECT_EQ(shown, c.shown) << c.what;
    SaveScreenshot(form, std::string("viewer_layout_") + std::to_string(c.cellCount));
  }
  // The CR images one per cell, in order.
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.4.2", "CR", 4}})));
  // Cells count from 0 and the object UIDs from 1, so cell 0 must show 1.2.4.2.1.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(form.Cell(k)->current->sopInstanceUID, "1.2.4.2." + std::to_string(k + 1));
}

TEST_F(ViewerTest, SinglePortOpensOneCell) {
  // Written before Open so that the opening already finds it. Without the setting, a CR series of
  // 4 images takes 4 cells, as the layout test shows.
  platform::IniFile(services.settingsFile).WriteBool("ViewerFrm", "SinglePort", true);
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.6.1", "CR", 4}})));
  EXPECT_EQ(form.cellCount, 1);
  // Stepping past the last image moves on to the next series (here: the same one again).
  TChildImage& cell = *form.Cell(0);
  // Three steps lead from image 0 to the last one, 3, without wrapping. The step after that goes
  // to 0, and one back from there returns to 3.
  for (int i = 0; i < 3; ++i) form.NavigateImage(0, 1);
  EXPECT_EQ(cell.imageIndex, 3);
  form.NavigateImage(0, 1);
  EXPECT_EQ(cell.imageIndex, 0);
  form.NavigateImage(0, -1);
  EXPECT_EQ(cell.imageIndex, 3);
}

TEST_F(ViewerTest, AnAudioSeriesBeforeTheImagesTakesNoCellAndShiftsNothing) {
  Studies list = One(MakeStudy({{"1.2.7.2", "CT", 2, kAxial, "2"}, {"1.2.7.3", "MR", 2, kAxial, "3"}}));
  auto audio = std::make_unique<DCMSeries>();
  audio->SeriesInstanceUID = "1.2.7.1";
  audio->Modality = "AU";
  audio->SeriesNumber = "1";
  // Put in front of the image series, so that series index and cell index no longer agree: the MR
  // series is series 2 of the study but belongs in cell 1.
  list[0]->Series.insert(list[0]->Series.begin(), std::move(audio));
  TViewerFrm& form = Open(std::move(list));
  ASSERT_EQ(form.cellCount, 2);
  EXPECT_EQ(form.Cell(0)->ShownSeries()->SeriesInstanceUID, "1.2.7.2");
  EXPECT_EQ(form.Cell(1)->ShownSeries()->SeriesInstanceUID, "1.2.7.3");
  EXPECT_EQ(form.Cell(1)->current->sopInstanceUID, "1.2.7.3.1");
  // The index counts the audio series too, hence 2 and not 1.
  EXPECT_EQ(form.ViewerSeriesIndex(*form.Cell(1)), 2);
  // A refresh matches the cells' series by UID: each keeps its own.
  form.refreshRequested = true;
  // The timer's handler is called directly, so the refresh is done when it returns and the test
  // need not wait for a tick.
  form.Timer1Timer();
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.7.2.1");
  EXPECT_EQ(form.Cell(1)->current->sopInstanceUID, "1.2.7.3.1");
}

TEST_F(ViewerTest, WindowLevelDragFollowsTheFormulaAndTheRasterFollows) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.8.1"}})));
  TChildImage& cell = *form.Cell(0);
  const int width0 = cell.current->windowWidth, level0 = cell.current->windowLevel;
  // A deep copy, which keeps the pixels from before the drag while the cell redraws its own
  // bitmap.
  const QImage before = cell.Bitmap().copy();
  const QPoint a = Centre(cell);
  // The first point is the press, the others are moves. Moving right widens the window and moving
  // up raises the level, hence the negative y values.
  Drag(cell, {a, a + QPoint(7, -3), a + QPoint(20, -10)});
  int width = width0, level = level0;
  // The factors work crosswise: the width sets the speed of the level and the level that of the
  // width. With a width of 1200 the factor is 1200 / 500 = 2, and 3 pixels up raise the level by
  // 6.
  const int levelFactor = width0 > 500 ? width0 / 500 : 1;
  const int widthFactor = level0 > 500 ? level0 / 500 : 1;
  // Two moves: (7, -3) then (13, -7).
  level += levelFactor * 3;
  width += widthFactor * 7;
  // The factors are worked out again for each move from the values the last one left. A width of
  // 995 gives factor 1, but 1002 after the first move gives 2, so one sum over the whole drag
  // could miss the result.
  const int levelFactor2 = width > 500 ? width / 500 : 1;
  const int widthFactor2 = level > 500 ? level / 500 : 1;
  level += levelFactor2 * 7;
  width += widthFactor2 * 13;
  EXPECT_EQ(cell.current->windowWidth, width);
  EXPECT_EQ(cell.current->windowLevel, level);
  // Every image of the series takes the new window.
  for (const auto& state : cell.ShownSeries()->Presentations) EXPECT_EQ(state->windowWidth, width);
  EXPECT_NE(cell.Bitmap(), before);
  EXPECT_TRUE(SameMiddle(cell.Bitmap(), Rendered(cell)));
}

TEST_F(ViewerTest, ZoomPanAndScrollTools) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.9.1", "CT", 4}})));
  TChildImage& cell = *form.Cell(0);
  const QPoint a = Centre(cell);
  // Zoom counts image rows per screen row, so a smaller value shows a larger picture.
  const double fit = cell.current->zoom;
  form.ZoomBtn->click();
  EXPECT_TRUE(cell.zoomTool);
  EXPECT_FALSE(form.WLButton->isChecked());
  Drag(cell, {a, a + QPoint(0, -10)});
  // Each pixel up takes 0.01 off the zoom: 10 pixels bring 128 / 600, about 0.213, to about 0.113.
  // The max repeats the lower limit of 0.1 in case the fit starts too near to it.
  EXPECT_NEAR(cell.current->zoom, std::max(0.1, fit - 0.1), 1e-9);
  // 2000 pixels would add 20, so the zoom stops at its upper limit of 10. The same way back ends
  // at the lower limit, 0.1.
  Drag(cell, {a, a + QPoint(0, 2000)});
  EXPECT_DOUBLE_EQ(cell.current->zoom, 10.0);
  Drag(cell, {a, a + QPoint(0, -2000)});
  EXPECT_DOUBLE_EQ(cell.current->zoom, 0.1);
  EXPECT_TRUE(SameMiddle(cell.Bitmap(), Rendered(cell)));

  form.PanBtn->click();
  // Panning is what a drag does when none of these three tools is on.
  EXPECT_FALSE(cell.zoomTool || cell.windowLevelTool || cell.scrollTool);
  Drag(cell, {a, a + QPoint(15, 7)});
  // The pan is in screen pixels: the drag of (15, 7) arrives unscaled although the zoom is at 0.1.
  EXPECT_EQ(cell.panX, 15);
  EXPECT_EQ(cell.panY, 7);
  EXPECT_TRUE(SameMiddle(cell.Bitmap(), Rendered(cell)));

  form.ScrollBtn->click();
  EXPECT_TRUE(cell.scrollTool);
  // One image per pointer event: down or sideways forward, up backward.
  Drag(cell, {a, a + QPoint(0, 5), a + QPoint(9, 5)});
  // Two moves make two steps, from 0 to 2. The length of a move does not count: 5 pixels and 9
  // pixels are one image each.
  EXPECT_EQ(cell.imageIndex, 2);
  EXPECT_EQ(cell.current->sopInstanceUID, "1.2.9.1.3");
  Drag(cell, {a, a + QPoint(0, -5)});
  EXPECT_EQ(cell.imageIndex, 1);
  SaveScreenshot(form, "viewer_zoomed_panned");
}

TEST_F(ViewerTest, InvertAndPresetsByKey) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.10.1", "CT", 2}, {"1.2.10.2", "CT", 2, kAxial, "2"}})));
  TChildImage& cell = *form.Cell(0);
  const QRgb normal = cell.Bitmap().pixel(Centre(cell));
  form.InvertBtn->click();
  EXPECT_EQ(cell.current->displayMode, 1);
  EXPECT_TRUE(cell.current->image->inverted);
  const QRgb inverted = cell.Bitmap().pixel(Centre(cell));
  // On the 8-bit scale of the screen an inverted grey g becomes 255 - g, for example 90 becomes
  // 165. The red channel stands for the grey.
  EXPECT_EQ(qRed(inverted), 255 - qRed(normal));
  EXPECT_TRUE(SameMiddle(cell.Bitmap(), Rendered(cell)));
  form.InvertBtn->click();
  EXPECT_EQ(cell.current->displayMode, 0);

  struct Case {
    Qt::Key key;
    // Level comes first, then width; the rows below rely on this order.
    int level, width;
  } cases[] = {{Qt::Key_F1, 80, 300}, {Qt::Key_F2, 35, 150}, {Qt::Key_F3, -600, 1000}, {Qt::Key_F4, 1000, 4000}};
  // Read before the presets are applied, as the value that the inactive cell's series must keep.
  const int otherWidth = form.Cell(1)->current->windowWidth;
  for (const Case& c : cases) {
    QTest::keyClick(&form, c.key);
    for (const auto& state : cell.ShownSeries()->Presentations) {
      EXPECT_EQ(state->windowLevel, c.level);
      EXPECT_EQ(state->windowWidth, c.width);
    }
    // The active cell's series only.
    EXPECT_EQ(form.Cell(1)->current->windowWidth, otherWidth);
  }
}

TEST_F(ViewerTest, KeysStepImagesToggleTextsAndClose) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.11.1", "CT", 3}})));
  TChildImage& cell = *form.Cell(0);
  // Up steps forward and Down back: 0 to 1, then 1 to 0, then from 0 round to 2.
  QTest::keyClick(&form, Qt::Key_Up);
  EXPECT_EQ(cell.imageIndex, 1);
  QTest::keyClick(&form, Qt::Key_Down);
  QTest::keyClick(&form, Qt::Key_Down);
  EXPECT_EQ(cell.imageIndex, 2);  // wrapped to the last
  QTest::keyClick(&form, Qt::Key_A, Qt::ShiftModifier);
  EXPECT_FALSE(cell.overlayShown);
  // The wheel: away from the user one image back, towards one forward.
  Wheel(cell, Centre(cell), -120);
  // The wheel wraps at both ends too: from the last image, 2, forward to 0, and then back to 2.
  EXPECT_EQ(cell.imageIndex, 0);
  Wheel(cell, Centre(cell), 120);
  EXPECT_EQ(cell.imageIndex, 2);
  QTest::keyClick(&form, Qt::Key_Space);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.HoldsStudies());
}

TEST_F(ViewerTest, LengthAngleAndRegionDrawnWithTheMouseGiveTheDisplayLayersValues) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.12.1"}})));
  TChildImage& cell = *form.Cell(0);
  // An independent display state of the same image, zoom and pan: the oracle.
  DCMPresentation oracle;
  oracle.image = cell.current->image;
  // Copied while the cell has no annotations. Each measurement below is then added to both lists
  // in the same order, so that equal indexes mean the same measurement.
  oracle.CopyState(*cell.current);
  const QImage& bitmap = cell.Bitmap();
  const QPoint a(400, 200), b(600, 350);

  form.RulerBtn->click();  // Length is checked
  EXPECT_TRUE(form.measureMode);
  EXPECT_EQ(cell.toolState, 0);
  EXPECT_EQ(cell.measureKind, Annotation::kLength);
  Drag(cell, {a, (a + b) / 2, b});
  ASSERT_EQ(cell.current->annotations.size(), 1u);
  // The oracle gets the same two points in bitmap pixels, with the release point first and the
  // press point second, plus the cell's pan. It must use the cell's own bitmap size to arrive at
  // the same image coordinates.
  AddLength(oracle, bitmap, b.x(), b.y(), a.x(), a.y(), cell.panX, cell.panY);
  EXPECT_EQ(cell.current->annotations[0]->kind, Annotation::kLength);
  EXPECT_FLOAT_EQ(cell.current->annotations[0]->value, oracle.annotations[0]->value);
  // Two zero lengths would pass the comparison above.
  EXPECT_GT(cell.current->annotations[0]->value, 0);
  EXPECT_EQ(cell.toolState, 0);

  // An angle takes two presses: the first arm, then the second.
  form.MeasureItemClick(1);
  EXPECT_TRUE(form.measureMode);
  EXPECT_EQ(cell.measureKind, Annotation::kAngle);
  const QPoint d(300, 420), e(450, 470), f(350, 520);
  Drag(cell, {d, e});
  // The first drag sets only one arm, d to e. Nothing is added yet, and tool state 2 means that
  // the cell waits for the press that gives the third point.
  EXPECT_EQ(cell.current->annotations.size(), 1u);
  EXPECT_EQ(cell.toolState, 2);
  // Press and release at the same point: f alone completes the angle.
  Drag(cell, {f, f});
  ASSERT_EQ(cell.current->annotations.size(), 2u);
  AddAngle(oracle, bitmap, d.x(), d.y(), e.x(), e.y(), f.x(), f.y(), cell.panX, cell.panY);
  EXPECT_EQ(cell.current->annotations[1]->kind, Annotation::kAngle);
  EXPECT_FLOAT_EQ(cell.current->annotations[1]->value, oracle.annotations[1]->value);
  EXPECT_EQ(cell.toolState, 0);

  form.MeasureItemClick(4);  // Rectangle
  EXPECT_EQ(form.RulerBtn->text(), "Rect");
  const QPoint r0(650, 60), r1(780, 150);
  Drag(cell, {r0, (r0 + r1) / 2, r1});
  ASSERT_EQ(cell.current->annotations.size(), 3u);
  // Release corner first, then press corner, as with the length. Keep this order, since the
  // corners are compared index by index below.
  AddShape(oracle, bitmap, r1.x(), r1.y(), r0.x(), r0.y(), cell.panX, cell.panY, Annotation::kRectangle);
  const Annotation& region = *cell.current->annotations[2];
  const Annotation& expected = *oracle.annotations[2];
  EXPECT_EQ(region.kind, Annotation::kRectangle);
  for (int p = 0; p < 4; ++p) {
    EXPECT_FLOAT_EQ(region.x[p], expected.x[p]);
    EXPECT_FLOAT_EQ(region.y[p], expected.y[p]);
  }
  // The region's statistics are the display layer's for the same box.
  double count = 0, deviation = 0;
  // Points 0 and 1 of the region are passed as the box, cut to whole numbers. The mean is the
  // return value; count and deviation come back through the last two arguments.
  const double mean = RoiStatistics(*cell.current, true, static_cast<int32_t>(region.x[0]),
                                                  static_cast<int32_t>(region.y[0]), static_cast<int32_t>(region.x[1]),
                                                  static_cast<int32_t>(region.y[1]),
                                                  cell.current->image->signedSamples, 0, count, deviation);
  // An empty box would make the comparison of the means worthless.
  EXPECT_GT(count, 0);
  // Drawn again first, so that the statistics read below belong to the region as it now stands.
  cell.Draw();
  EXPECT_TRUE(region.statistics.valid);
  EXPECT_DOUBLE_EQ(region.statistics.mean, mean);
  SaveScreenshot(form, "viewer_measurements");

  // Delete removes the selected ones only; Reset removes all.
  form.ResetBtnClick();
  EXPECT_TRUE(cell.current->annotations.empty());
  // Reset also gives up the measuring tool and goes back to window and level.
  EXPECT_TRUE(form.WLButton->isChecked());
}

TEST_F(ViewerTest, ATextLabelWithAnEmptyAnswerAddsNothing) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.13.1"}})));
  TChildImage& cell = *form.Cell(0);
  form.MeasureItemClick(5);  // Text
  // The answers are used up in order: the first click gets the empty one, the second gets LESION.
  prompt.inputs = {QString(), QString("LESION")};
  // A drag from a point to itself is a plain click, which is enough to place a text.
  Drag(cell, {{300, 300}, {300, 300}});
  EXPECT_TRUE(cell.current->annotations.empty());
  Drag(cell, {{320, 300}, {320, 300}});
  ASSERT_EQ(cell.current->annotations.size(), 1u);
  EXPECT_EQ(cell.current->annotations[0]->text, "LESION");
  EXPECT_EQ(prompt.Last(), "Text: Input the text");
}

TEST_F(ViewerTest, ReferenceLinesOnlyBetweenCrossingPlanesOfOneFrame) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.14.1", "CT", 3, kAxial, "1"},
                                         {"1.2.14.2", "CT", 3, kSagittal, "2", "SAGITTAL"},
                                         {"1.2.14.3", "CT", 3, kAxial, "3"}})));
  ASSERT_EQ(form.cellCount, 3);
  TChildImage& axial = *form.Cell(0);
  TChildImage& sagittal = *form.Cell(1);
  TChildImage& parallel = *form.Cell(2);
  form.Display(1);
  form.Display(2);
  // Taken after both cells have been drawn and before any line is, so that a difference can come
  // only from the reference lines.
  const QImage sagittalBefore = sagittal.Bitmap().copy();
  const QImage parallelBefore = parallel.Bitmap().copy();
  form.ShowReferenceLines();
  EXPECT_NE(sagittal.Bitmap(), sagittalBefore);
  // Cells 0 and 2 are both axial. Parallel planes have no line in common, so nothing may be drawn
  // here.
  EXPECT_EQ(parallel.Bitmap(), parallelBefore);
  // Stepping the active cell moves the line.
  const QImage first = sagittal.Bitmap().copy();
  // Cell 0 is the active one: its image moves to another plane, and the line where that plane cuts
  // the sagittal image moves with it.
  QTest::keyClick(&form, Qt::Key_Up);
  EXPECT_EQ(axial.imageIndex, 1);
  EXPECT_NE(sagittal.Bitmap(), first);
  SaveScreenshot(form, "viewer_reference_lines");
}

TEST_F(ViewerTest, DoubleClickShowsTheCellsSeriesAloneAndClickSelects) {
  Studies list;
  list.push_back(MakeStudy({{"1.2.15.1"}}, "FIRST"));
  list.push_back(MakeStudy({{"1.2.15.2"}}, "SECOND"));
  TViewerFrm& form = Open(std::move(list));
  ASSERT_EQ(form.cellCount, 2);
  TChildImage& second = *form.Cell(1);
  // A full click first, so that selecting is checked on its own before the double click changes
  // the layout.
  Mouse(second, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Centre(second));
  Mouse(second, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Centre(second));
  EXPECT_EQ(form.activeCell, 1);
  EXPECT_TRUE(second.selected);
  EXPECT_FALSE(form.Cell(0)->selected);
  Mouse(second, QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Centre(second));
  EXPECT_EQ(form.cellCount, 1);
  // The lone cell is cell 0, whichever cell was double-clicked; studyIndex tells that it now shows
  // the second study.
  EXPECT_EQ(form.Cell(0)->studyIndex, 1);
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.15.2.1");
}

TEST_F(ViewerTest, ThumbnailTextsArePlainAndTheWheelScrollsTheColumn) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.16.1", "CT", 1, kAxial, "1", "<b>bold</b>"},
                                         {"1.2.16.2", "CT", 1, kAxial, "2"}, {"1.2.16.3", "CT", 1, kAxial, "3"},
                                         {"1.2.16.4", "CT", 1, kAxial, "4"}, {"1.2.16.5", "CT", 1, kAxial, "5"},
                                         {"1.2.16.6", "CT", 1, kAxial, "6"}},
                                        "<i>DOE</i>^JANE")));
  bool seen = false;
  for (QLabel* label : form.Panel1->findChildren<QLabel*>()) {
    // A QLabel left at its default format guesses, and would render names and descriptions like
    // these as markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    seen = seen || label->text() == "<i>DOE</i>^JANE";
  }
  // Guards the loop above, which would also pass if no label with the patient's name were found.
  EXPECT_TRUE(seen);
  // 130 pixels for each of the 6 series on top of 50, 830 in all.
  EXPECT_EQ(form.Panel1->height(), 50 + 6 * 130);
  QScrollBar& bar = *form.ScrollBox1->verticalScrollBar();
  // With a step of 1 the bar's value directly gives the number of steps that one wheel notch
  // makes: 12.
  bar.setSingleStep(1);
  bar.setValue(0);
  Wheel(*form.ScrollBox1->viewport(), {10, 10}, -120);
  EXPECT_EQ(bar.value(), 12);
}

TEST_F(ViewerTest, CineStartsAtTenFramesASecondAndStepsTheActiveCell) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.17.1", "CT", 3}})));
  form.PlayBtnClick();
  EXPECT_TRUE(form.cineRunning);
  EXPECT_EQ(form.Timer2.Interval(), 100);  // although "20 f/s" is checked
  EXPECT_EQ(form.PlayBtn->text(), "Stop");
  // The handler is called by hand, so the test does not depend on real time. With 3 images, three
  // ticks go 0, 1, 2 and back to 0.
  form.Timer2Timer();
  form.Timer2Timer();
  form.Timer2Timer();
  EXPECT_EQ(form.Cell(0)->imageIndex, 0);  // wrapped
  form.CineRateClick(5);
  // The new rate reaches the timer while the cine runs: 33 ms is 1000 / 30 cut to a whole number.
  EXPECT_EQ(form.Timer2.Interval(), 33);
  form.PlayBtnClick();
  EXPECT_FALSE(form.cineRunning);
  EXPECT_EQ(form.Timer2.Interval(), 0);
  EXPECT_EQ(form.PlayBtn->text(), "Play");
}

TEST_F(ViewerTest, CloseWritesTheMeasurementItemAndReopeningStartsAfresh) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.18.1"}})));
  form.MeasureItemClick(3);  // Ellipse
  form.ZoomBtn->click();
  form.close();
  platform::IniFile file(services.settingsFile);
  // Each default is the opposite of the expected value, so a key that was not written fails the
  // check instead of passing by its default.
  EXPECT_TRUE(file.ReadBool("ViewerFrm", "ROIType", false));
  EXPECT_FALSE(file.ReadBool("ViewerFrm", "CobbAngle", true));
  EXPECT_FALSE(file.ValueExists("ViewerFrm", "WN1"));
  // A closed viewer has no cells left; a cell reference taken before the close must not be used
  // after it.
  EXPECT_EQ(form.Cell(0), nullptr);
  form.OpenStudy(One(MakeStudy({{"1.2.18.2"}})), 0);
  // The cells are not necessarily there when OpenStudy returns, so the checks wait for cellsReady.
  ASSERT_TRUE(WaitFor([&] { return form.cellsReady; }));
  // The zoom tool chosen before the close is not carried over to the new opening.
  EXPECT_TRUE(form.WLButton->isChecked());
  EXPECT_FALSE(form.ZoomBtn->isChecked());
  EXPECT_TRUE(form.Cell(0)->windowLevelTool);
  EXPECT_EQ(form.Cell(0)->current->sopInstanceUID, "1.2.18.2.1");
}

TEST_F(ViewerTest, ClosingOneViewerClosesTheOtherOnce) {
  TViewerFrm& first = Open(One(MakeStudy({{"1.2.19.1"}})));
  TViewerFrm second(services.settingsFile, 1);
  second.SetPrompt(&prompt);
  // Linked in both directions, so a close passed on to the other viewer could come back.
  // closedByOther tells the two apart: it is set on the viewer that was closed along with the
  // first, not on the one the user closed.
  first.SetOtherViewer(&second);
  second.SetOtherViewer(&first);
  second.OpenStudy(One(MakeStudy({{"1.2.19.2"}})), 0);
  ASSERT_TRUE(second.isVisible());
  first.close();
  EXPECT_FALSE(second.isVisible());
  EXPECT_FALSE(second.HoldsStudies());
  EXPECT_TRUE(second.closedByOther);
  EXPECT_FALSE(first.closedByOther);
}

TEST_F(ViewerTest, TheRulerWarnsOfDifferingSpacingsOnAProjectionImage) {
  TViewerFrm& form = Open(One(MakeStudy({{"1.2.20.1", "CR", 1}})));
  // A reference to the loaded image itself: the spacings set here are those the viewer sees.
  TImages& image = *form.Cell(0)->current->image;
  image.imagerPixelSpacing[0] = 0.15f;
  image.pixelSpacing[0] = 0.1f;
  form.RulerBtnClick();
  form.RulerBtnClick();
  // The warning comes with each click on the ruler, not just the first.
  ASSERT_EQ(prompt.messages.size(), 2u);
  EXPECT_TRUE(prompt.messages[0].startsWith("WARNING, Imager PixelSpacing (0.15"));
}

}  // namespace
}  // namespace vrk::test
