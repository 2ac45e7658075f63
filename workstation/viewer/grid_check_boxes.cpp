/*
 * Packs a cell's box and tick into its one object word and works out where the box lies in the
 * cell.
 */
#include "workstation/viewer/grid_check_boxes.h"

namespace vrk {
namespace {

constexpr uint32_t kBoxBits = 0x0000FFFFu;
constexpr uint32_t kTickBits = 0xFFFF0000u;

}  // namespace

bool IsCellChecked(const CellObjects& grid, int column, int row) {
  return (grid.Objects(column, row) & kTickBits) != 0;
}

void SetCellChecked(CellObjects& grid, int column, int row, bool ticked) {
  const uint32_t box = grid.Objects(column, row) & kBoxBits;
  // The tick moves to bit 16: a cell with a box (1) that is ticked becomes 0x00010001.
  grid.SetObjects(column, row, (static_cast<uint32_t>(ticked) << 16) | box);
}

bool HasCellCheckBox(const CellObjects& grid, int column, int row) {
  return (grid.Objects(column, row) & kBoxBits) != 0;
}

void SetCellCheckBox(CellObjects& grid, int column, int row, bool hasBox, bool ticked) {
  // Must come first: it overwrites the whole word, and SetCellChecked then keeps the box bit.
  grid.SetObjects(column, row, static_cast<uint32_t>(hasBox));
  SetCellChecked(grid, column, row, ticked);
}

CellRect CheckBoxArea(const CellRect& cell) {
  const int height = cell.bottom - cell.top;
  const int movedLeft = cell.left + 2;
  const int movedTop = cell.top + static_cast<int>(height * 0.5);
  CellRect area;
  area.left = movedLeft;
  area.right = movedLeft + kMenuCheckWidth;
  area.bottom = movedTop + kMenuCheckHeight;
  // For a cell from 0 to 40 the middle is 20, so the area runs from 20 - 8 = 12 to 33.
  area.top = movedTop - static_cast<int>(kMenuCheckHeight * 0.5 + 2);
  return area;
}

bool AreaContains(const CellRect& area, int x, int y) {
  return x >= area.left && x < area.right && y >= area.top && y < area.bottom;
}

}  // namespace vrk
