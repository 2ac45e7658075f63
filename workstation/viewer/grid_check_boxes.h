#pragma once
// Check boxes in the cells of string grids. A grid has no check-box control: a cell
// keeps its mark in its object word, a plain 32-bit number (never an object), and the
// grid's cell painter draws the box. Bits 0-15: the cell has a box (written 0 or 1);
// bits 16-23: the box is ticked (written 0 or 1); bits 24-31 are written 0 and count
// in the ticked test.
#include <cstdint>

namespace vrk {

// The object words of a grid's cells; a cell never written holds 0.
class CellObjects {
 public:
  virtual ~CellObjects() = default;
  virtual uint32_t Objects(int column, int row) const = 0;
  virtual void SetObjects(int column, int row, uint32_t word) = 0;
};

// Bits 16-31 of the word are not all zero.
bool IsCellChecked(const CellObjects& grid, int column, int row);
// The tick as 0 or 1 in bits 16-23, the box bits kept, bits 24-31 cleared.
void SetCellChecked(CellObjects& grid, int column, int row, bool ticked);
// Bits 0-15 of the word are not all zero.
bool HasCellCheckBox(const CellObjects& grid, int column, int row);
// The word becomes the box as 0 or 1 (clearing any tick), then the tick is set.
void SetCellCheckBox(CellObjects& grid, int column, int row, bool hasBox, bool ticked);

// The size of a menu check mark, which sizes the box (the Windows metrics
// SM_CXMENUCHECK and SM_CYMENUCHECK at 96 dpi).
inline constexpr int kMenuCheckWidth = 13;
inline constexpr int kMenuCheckHeight = 13;

// A rectangle by its edges; the right and bottom edges lie outside it.
struct CellRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const CellRect&) const = default;
};

// The box area of a cell, the same for the painter and the hit test: 2 pixels inside
// the cell's left edge, kMenuCheckWidth wide, from half a check height plus 2 pixels
// above the cell's middle line to a full check height below it.
CellRect CheckBoxArea(const CellRect& cell);

// The left and top edges inside, the right and bottom edges outside.
bool AreaContains(const CellRect& area, int x, int y);

}  // namespace vrk
