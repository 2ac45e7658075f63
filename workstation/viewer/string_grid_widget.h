#pragma once
// The string grid of the windows: a table of 8-bit texts, row 0 the fixed header row,
// rows 1 on the data, each cell with a 32-bit object word (grid_check_boxes.h). Its
// cell texts are shown as plain text. An owner may paint the cells itself (OnDrawCell)
// and hears mouse presses in the grid's own coordinates, the header row included.
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/string_grid.h"
#include "workstation/viewer/grid_check_boxes.h"

namespace vrk {

// The state of a cell as its painter receives it.
enum GridDrawState : unsigned {
  gdSelected = 1,
  gdFocused = 2,
  gdFixed = 4,
};

class GridModel;

class TStringGrid : public QTableView, public StringGrid, public CellObjects {
 public:
  // A grid of `columns` columns and two rows (the header and one empty row).
  TStringGrid(int columns, QWidget* parent = nullptr);
  ~TStringGrid() override;

  int RowCount() const override;
  // Rows beyond the new count are dropped with their words; new rows are empty.
  void SetRowCount(int rows) override;
  int ColumnCount() const override;
  std::string Cell(int column, int row) const override;
  void SetCell(int column, int row, const std::string& text) override;
  uint32_t Objects(int column, int row) const override;
  void SetObjects(int column, int row, uint32_t word) override;

  // The key of a data row: what the row shows (a study's or series' instance UID), so
  // that an action on a row reaches that object whatever order the list is in now.
  // Empty for the header row, a row out of range or a row never keyed; a row's key goes
  // with it when the row count drops below it.
  std::string RowKey(int row) const;
  void SetRowKey(int row, const std::string& key);

  // Between these the grid's cells change without the view hearing of each one; the
  // view takes the whole table anew at the end (and loses its current row). Pairs nest.
  void BeginUpdate();
  void EndUpdate();

  // The current (selected) data row; 0 when the grid shows no data row.
  int Row() const;
  void SetRow(int row);

  void SetColWidth(int column, int width);
  int ColWidth(int column) const;
  // Height of every row, the header row included.
  void SetDefaultRowHeight(int height);

  // The cell under a point of the grid (its own coordinates, the frame included);
  // false, with -1 in both, for a point on no cell.
  bool MouseToCell(int x, int y, int& column, int& row) const;
  // The rectangle of a cell in the grid's coordinates.
  QRect CellRect(int column, int row) const;

  // Colours of data cells, of their text, and of the header row: the palette's base,
  // text and button colours (as the palette stands now) until SetColors fixes them.
  QColor Color() const { return colorsSet_ ? color_ : palette().color(QPalette::Base); }
  QColor FontColor() const { return colorsSet_ ? fontColor_ : palette().color(QPalette::Text); }
  QColor FixedColor() const { return colorsSet_ ? fixedColor_ : palette().color(QPalette::Button); }
  void SetColors(const QColor& color, const QColor& fontColor, const QColor& fixedColor);

  // Paints one cell completely in place of the grid (painter, column, row, cell
  // rectangle in the painter's coordinates, state).
  std::function<void(QPainter&, int, int, const QRect&, unsigned)> OnDrawCell;
  // A mouse press anywhere on the grid: button and point in the grid's coordinates,
  // after the grid has moved its current row.
  std::function<void(Qt::MouseButton, int, int)> OnMouseDown;
  // A mouse release on the header row (where the grid sorts), same coordinates.
  std::function<void(Qt::MouseButton, int, int)> OnMouseUp;
  // A click on a data row, and a double click.
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Header;
  class Painter;
  friend class Header;
  friend class Painter;

  std::unique_ptr<GridModel> model_;
  bool colorsSet_ = false;
  QColor color_, fontColor_, fixedColor_;
};

}  // namespace vrk
