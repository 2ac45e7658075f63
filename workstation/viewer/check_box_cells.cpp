/*
 * Works out where a grid cell's check box sits, tests a point against it and paints the cell with
 * the grid's Qt style. The hit test and the painter both get the box area from CheckBoxRect, so a
 * press is tested against the area the box was drawn in. Nothing is kept between calls: text,
 * tick, colours and font are read from the grid each time.
 */
#include "workstation/viewer/check_box_cells.h"

#include <QApplication>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>
#include <algorithm>

#include "display/canvas.h"

namespace vrk {

QRect CheckBoxRect(const QRect& cell) {
  // CellRect takes right and bottom as exclusive edges, while QRect::right() is the last pixel
  // inside, hence left plus width: a cell at left 10, 80 wide, gives 90, not 89.
  const CellRect area =
      CheckBoxArea({cell.left(), cell.top(), cell.left() + cell.width(), cell.top() + cell.height()});
  return QRect(area.left, area.top, area.right - area.left, area.bottom - area.top);
}

bool CheckBoxHitTest(const TStringGrid& grid, int x, int y, int& column, int& row) {
  if (!grid.MouseToCell(x, y, column, row)) return false;
  const QRect area = CheckBoxRect(grid.CellRect(column, row));
  return AreaContains({area.left(), area.top(), area.left() + area.width(),
                       area.top() + area.height()},
                      x, y);
}

namespace {

void DrawBox(const TStringGrid& grid, QPainter& canvas, const QRect& area, bool ticked) {
  // The box is square, the menu-check size, in the middle of its area.
  const int side = std::min({area.width(), area.height(), kMenuCheckHeight});
  QStyleOptionButton box;
  box.rect = QRect(area.left(), area.center().y() - side / 2, side, side);
  box.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
  box.palette = grid.palette();
  grid.style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &canvas, &grid);
}

}  // namespace

void DrawCheckBoxCell(const TStringGrid& grid, QPainter& canvas, int column, int row,
                      const QRect& rect, unsigned state) {
  canvas.setFont(grid.font());
  const QString text = DisplayText(grid.Cell(column, row));
  QRect textRect = rect;
  QColor textColor = grid.FontColor();
  // Black lasts only for a cell both fixed and selected; the selected branch below sets the
  // highlighted text colour instead.
  if (state & gdSelected) textColor = Qt::black;

  if (state & gdFixed) {
    canvas.fillRect(rect, grid.FixedColor());
    QStyleOptionHeader header;
    header.rect = rect;
    header.state = QStyle::State_Enabled;
    header.palette = grid.palette();
    header.palette.setColor(QPalette::Button, grid.FixedColor());
    grid.style()->drawControl(QStyle::CE_HeaderSection, &header, &canvas, &grid);
  } else if (state & gdSelected) {
    canvas.fillRect(rect, grid.palette().color(QPalette::Highlight));
    textColor = grid.palette().color(QPalette::HighlightedText);
  } else {
    canvas.fillRect(rect, grid.Color());
  }

  if (HasCellCheckBox(grid, column, row)) {
    const QRect area = CheckBoxRect(rect);
    DrawBox(grid, canvas, area, IsCellChecked(grid, column, row));
    // setLeft keeps the right edge, so the text area shrinks by the box and a gap of five pixels.
    textRect.setLeft(area.left() + area.width() + 5);
  } else {
    textRect.setLeft(textRect.left() + 2);
  }
  canvas.setPen(textColor);
  canvas.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace vrk
