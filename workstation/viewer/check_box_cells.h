#pragma once
// The check-box cells of string grids on the screen: the hit test of a mouse press and
// the painter of one cell, both on the box area of grid_check_boxes.h.
#include <QPainter>
#include <QRect>

#include "workstation/viewer/grid_check_boxes.h"
#include "workstation/viewer/string_grid_widget.h"

namespace vrk {

// The cell under (x, y) (grid coordinates) goes out through column and row, -1 both
// off the cells; true when the point lies in that cell's box area. The cell's word is
// not looked at.
bool CheckBoxHitTest(const TStringGrid& grid, int x, int y, int& column, int& row);

// Paints one cell: the background of its state (fixed, selected, or the grid's
// colour), its box when it has one (ticked or not), and its text, left-aligned on one
// line, vertically centred, beside the box. The text is drawn as it stands: "&" is
// no mnemonic.
void DrawCheckBoxCell(const TStringGrid& grid, QPainter& canvas, int column, int row,
                      const QRect& rect, unsigned state);

// The box area of a cell rectangle (grid_check_boxes.h's CheckBoxArea as a QRect).
QRect CheckBoxRect(const QRect& cell);

}  // namespace vrk
