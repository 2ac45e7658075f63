#pragma once
// A grid of text cells, as the header window shows a data set. The window layer
// implements it over its table widget; tests implement it over a vector.
#include <string>

namespace vrk {

class StringGrid {
 public:
  virtual ~StringGrid() = default;
  virtual int RowCount() const = 0;
  virtual void SetRowCount(int rows) = 0;
  virtual int ColumnCount() const = 0;
  virtual std::string Cell(int column, int row) const = 0;
  virtual void SetCell(int column, int row, const std::string& text) = 0;
};

}  // namespace vrk
