// The string grid, its check-box cells and the timer of the windows.
#include <QPainter>
#include <QTest>

#include "workstation/viewer/check_box_cells.h"
#include "workstation/viewer/timer.h"
#include "window_fixture.h"

namespace vrk::test {
namespace {

// The grid of a study list: four columns, a header row and three data rows, each data
// row's first cell with a box.
class CheckBoxGridTest : public ::testing::Test {
 protected:
  CheckBoxGridTest() : grid(4) {
    grid.SetRowCount(4);
    grid.SetDefaultRowHeight(24);
    grid.SetColWidth(0, 120);
    grid.SetColors(Qt::white, Qt::black, QColor(200, 200, 200));
    const char* headers[] = {"ID", "Name", "Sex", "Birth"};
    for (int column = 0; column < 4; ++column) grid.SetCell(column, 0, headers[column]);
    for (int row = 1; row < 4; ++row) {
      SetCellCheckBox(grid, 0, row, true, row == 2);
      grid.SetCell(0, row, "P" + std::to_string(row));
      grid.SetCell(1, row, "Smith & Jones");
    }
    grid.OnDrawCell = [this](QPainter& canvas, int column, int row, const QRect& rect,
                             unsigned state) {
      DrawCheckBoxCell(grid, canvas, column, row, rect, state);
    };
    grid.resize(500, 200);
    grid.show();
  }

  // One cell painted alone on white.
  QImage Paint(int column, int row, unsigned state) {
    QImage image(120, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter canvas(&image);
    DrawCheckBoxCell(grid, canvas, column, row, image.rect(), state);
    return image;
  }

  // The first column, from `from` on, with a pixel unlike the background.
  static int FirstInkColumn(const QImage& image, int from, QRgb background) {
    for (int x = from; x < image.width(); ++x)
      for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != background) return x;
    return -1;
  }

  TStringGrid grid;
};

TEST_F(CheckBoxGridTest, ACellWithABoxDrawsItThenItsTextFivePixelsRightOfIt) {
  const QRect area = CheckBoxRect(QRect(0, 0, 120, 24));
  EXPECT_EQ(area, QRect(2, 4, 13, 21));
  const QImage ticked = Paint(0, 2, 0);
  const QImage unticked = Paint(0, 1, 0);
  const QRgb white = qRgb(255, 255, 255);
  const int boxInk = FirstInkColumn(ticked, 0, white);  // the box, 2 pixels inside
  EXPECT_GE(boxInk, 2);
  EXPECT_LE(boxInk, 3);
  EXPECT_GE(FirstInkColumn(ticked, area.right() + 1, white), area.right() + 1 + 5);
  EXPECT_NE(ticked, unticked);  // the tick shows
  QImage plain = Paint(1, 1, 0);  // no box: the text 2 pixels from the edge
  const int ink = FirstInkColumn(plain, 0, white);
  EXPECT_GE(ink, 2);
  EXPECT_LT(ink, 6);
  SaveScreenshot(grid, "check_box_grid");
}

TEST_F(CheckBoxGridTest, AnAmpersandIsDrawnAsItStands) {
  // Taken as a mnemonic prefix, "&&" would be drawn as one "&".
  grid.SetCell(1, 1, "&&");
  grid.SetCell(1, 2, "&");
  EXPECT_NE(Paint(1, 1, 0), Paint(1, 2, 0));
  grid.SetCell(1, 3, "&&");
  EXPECT_EQ(Paint(1, 1, 0), Paint(1, 3, 0));
}

TEST_F(CheckBoxGridTest, SelectedAndFixedCellsHaveTheirOwnBackground) {
  const QImage selected = Paint(2, 1, gdSelected);
  EXPECT_EQ(selected.pixel(60, 1), grid.palette().color(QPalette::Highlight).rgb());
  const QImage fixed = Paint(2, 0, gdFixed);
  EXPECT_NE(fixed.pixel(60, 12), qRgb(255, 255, 255));
  const QImage normal = Paint(2, 1, 0);
  EXPECT_EQ(normal.pixel(60, 1), qRgb(255, 255, 255));
}

TEST_F(CheckBoxGridTest, TheHitTestUsesThePaintersBoxArea) {
  const QRect cell = grid.CellRect(0, 2);
  ASSERT_TRUE(cell.isValid());
  const QRect area = CheckBoxRect(cell);
  int column = 9, row = 9;
  EXPECT_TRUE(CheckBoxHitTest(grid, area.left(), area.top(), column, row));
  EXPECT_EQ(column, 0);
  EXPECT_EQ(row, 2);
  EXPECT_TRUE(CheckBoxHitTest(grid, area.right(), area.center().y(), column, row));
  EXPECT_FALSE(CheckBoxHitTest(grid, area.right() + 1, area.center().y(), column, row));
  EXPECT_FALSE(CheckBoxHitTest(grid, cell.left() + 60, cell.center().y(), column, row));
  EXPECT_EQ(row, 2);  // the cell is still named
  EXPECT_FALSE(CheckBoxHitTest(grid, 5, 190, column, row));  // below the last row
  EXPECT_EQ(column, -1);
  EXPECT_EQ(row, -1);
  const QRect header = grid.CellRect(1, 0);
  EXPECT_TRUE(grid.MouseToCell(header.center().x(), header.center().y(), column, row));
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 0);
}

TEST_F(CheckBoxGridTest, AMousePressTicksTheBoxItFallsOn) {
  // What a grid owner does with a press: flip the tick of a box hit.
  grid.OnMouseDown = [this](Qt::MouseButton, int x, int y) {
    int column = 0, row = 0;
    if (CheckBoxHitTest(grid, x, y, column, row) && HasCellCheckBox(grid, column, row))
      SetCellChecked(grid, column, row, !IsCellChecked(grid, column, row));
  };
  const QRect area = CheckBoxRect(grid.CellRect(0, 3));
  const QPoint inViewport = grid.viewport()->mapFrom(&grid, area.center());
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, inViewport);
  EXPECT_TRUE(IsCellChecked(grid, 0, 3));
  EXPECT_EQ(grid.Row(), 3);
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, inViewport + QPoint(40, 0));
  EXPECT_TRUE(IsCellChecked(grid, 0, 3));  // beside the box: no change
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, inViewport);
  EXPECT_FALSE(IsCellChecked(grid, 0, 3));
}

TEST(StringGridTest, RowsCellsAndWords) {
  TStringGrid grid(3);
  EXPECT_EQ(grid.RowCount(), 2);
  EXPECT_EQ(grid.Row(), 0);
  grid.SetCell(1, 1, "a");
  grid.SetObjects(1, 1, 7);
  grid.SetRowCount(5);
  EXPECT_EQ(grid.Cell(1, 1), "a");
  EXPECT_EQ(grid.Objects(1, 4), 0u);
  grid.SetRow(4);
  EXPECT_EQ(grid.Row(), 4);
  grid.SetRowCount(1);  // the header only
  EXPECT_EQ(grid.Row(), 0);
  grid.SetRowCount(2);
  EXPECT_EQ(grid.Cell(1, 1), "");  // a dropped row comes back empty
  EXPECT_EQ(grid.Objects(1, 1), 0u);
  EXPECT_EQ(grid.Cell(5, 1), "");  // out of range
  grid.SetCell(5, 9, "x");
}

TEST(TimerTest, AnIntervalOfZeroMeansStopped) {
  int ticks = 0;
  Timer timer([&ticks] { ++ticks; });
  EXPECT_EQ(timer.Interval(), 0);
  timer.SetInterval(0);
  QTest::qWait(30);
  EXPECT_EQ(ticks, 0);  // a QTimer of 0 would have fired again and again
  timer.SetInterval(5);
  EXPECT_TRUE(WaitFor([&ticks] { return ticks >= 2; }));
  timer.SetInterval(0);
  const int stoppedAt = ticks;
  QTest::qWait(30);
  EXPECT_EQ(ticks, stoppedAt);
  EXPECT_EQ(timer.Interval(), 0);
}

}  // namespace
}  // namespace vrk::test
