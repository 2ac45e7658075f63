#include "workstation/viewer/grid_check_boxes.h"

#include <gtest/gtest.h>

#include <map>

namespace vrk {
namespace {

class Words : public CellObjects {
 public:
  uint32_t Objects(int column, int row) const override {
    const auto found = words.find({column, row});
    return found == words.end() ? 0 : found->second;
  }
  void SetObjects(int column, int row, uint32_t word) override { words[{column, row}] = word; }
  std::map<std::pair<int, int>, uint32_t> words;
};

TEST(GridCheckBoxesTest, TheObjectWordCarriesBoxAndTick) {
  Words grid;
  EXPECT_FALSE(HasCellCheckBox(grid, 0, 1));  // never marked
  EXPECT_FALSE(IsCellChecked(grid, 0, 1));

  SetCellCheckBox(grid, 0, 1, true, false);
  EXPECT_EQ(grid.Objects(0, 1), 0x1u);
  SetCellChecked(grid, 0, 1, true);
  SetCellChecked(grid, 0, 1, true);  // twice: still one tick
  EXPECT_EQ(grid.Objects(0, 1), 0x10001u);
  EXPECT_TRUE(HasCellCheckBox(grid, 0, 1));
  EXPECT_TRUE(IsCellChecked(grid, 0, 1));
  SetCellChecked(grid, 0, 1, false);
  EXPECT_EQ(grid.Objects(0, 1), 0x1u);

  SetCellCheckBox(grid, 0, 2, false, true);  // a tick without a box
  EXPECT_EQ(grid.Objects(0, 2), 0x10000u);
  EXPECT_TRUE(IsCellChecked(grid, 0, 2));
  EXPECT_FALSE(HasCellCheckBox(grid, 0, 2));

  SetCellChecked(grid, 0, 3, false);
  grid.SetObjects(0, 3, 0xFF000000u);  // written by other means: bits 24-31 only
  EXPECT_TRUE(IsCellChecked(grid, 0, 3));
  SetCellChecked(grid, 0, 3, true);  // bits 24-31 are cleared by a tick
  EXPECT_EQ(grid.Objects(0, 3), 0x10000u);

  grid.SetObjects(0, 4, 0x10005u);
  SetCellCheckBox(grid, 0, 4, true, false);  // a new box clears the old tick
  EXPECT_EQ(grid.Objects(0, 4), 0x1u);
}

TEST(GridCheckBoxesTest, TheBoxAreaHangsFromTheCellsMiddleLine) {
  // A cell of 24 pixels: middle at 12; the box from 12 - trunc(6.5 + 2) = 4 to
  // 12 + 13, 2 pixels inside the left edge and 13 wide.
  const CellRect area = CheckBoxArea({100, 50, 164, 74});
  EXPECT_EQ(area, (CellRect{102, 54, 115, 75}));
  // An odd height truncates its half: 25 / 2 = 12.
  EXPECT_EQ(CheckBoxArea({0, 0, 10, 25}), (CellRect{2, 4, 15, 25}));
}

TEST(GridCheckBoxesTest, LeftAndTopEdgesAreInsideRightAndBottomOutside) {
  const CellRect area{102, 54, 115, 75};
  struct Case {
    int x, y;
    bool inside;
  };
  for (const Case& c : std::vector<Case>{{102, 54, true},
                                         {114, 74, true},
                                         {115, 60, false},
                                         {110, 75, false},
                                         {101, 60, false},
                                         {110, 53, false},
                                         {120, 62, false}}) {  // the text right of the box
    EXPECT_EQ(AreaContains(area, c.x, c.y), c.inside) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace vrk
