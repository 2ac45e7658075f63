/*
 * Keeps cells row by row in memory behind the StringGrid interface, so a test can fill a grid and
 * compare whole rows. The column count is fixed at construction, while the row count can change.
 */
#pragma once
// A string grid over plain vectors, for tests of code that fills grids.
#include <string>
#include <vector>

#include "core/string_grid.h"

namespace vrk::test {

class VectorGrid : public StringGrid {
 public:
  explicit VectorGrid(int columns, int rows = 1) : columns_(columns) { SetRowCount(rows); }
  int RowCount() const override { return static_cast<int>(cells_.size()); }
  void SetRowCount(int rows) override {
    // Rows that remain keep their text and added ones start with empty cells: going from 2 rows to
    // 3 leaves the first 2 alone.
    cells_.resize(static_cast<size_t>(rows), std::vector<std::string>(static_cast<size_t>(columns_)));
  }
  int ColumnCount() const override { return columns_; }
  std::string Cell(int column, int row) const override {
    // A negative index becomes a huge size_t, so at() throws for it too.
    return cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column));
  }
  void SetCell(int column, int row, const std::string& text) override {
    cells_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)) = text;
  }
  std::vector<std::string> Row(int row) const { return cells_.at(static_cast<size_t>(row)); }

 private:
  int columns_;
  std::vector<std::vector<std::string>> cells_;
};

}  // namespace vrk::test
