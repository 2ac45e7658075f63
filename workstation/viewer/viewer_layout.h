#pragma once
// Where the viewer's cells go and what each shows when a viewer opens: the five layouts
// (1x1, 1x2, 1x3, 2x2, 2x3) as rectangles of the client area, the cell count chosen
// from what the opener handed over, and the arrangement of studies, series or images
// in the cells of a layout. Plain arithmetic, without windows.
#include <string>
#include <vector>

namespace vrk {

struct ViewportRect {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ViewportRect&) const = default;
};

// The cells a layout of `cellCount` places: 1, 2, 3, 4 or 6 (5 takes the 2x3 layout);
// 0 for a count outside 1 to 6.
int LayoutCellCount(int cellCount);

// The rectangles of a layout of `layoutCells` cells (1, 2, 3, 4 or 6) in a client area
// of clientWidth x clientHeight, the thumbnail column x0 wide on the left and the tool
// bar y0 high on top. Divisions truncate; the third column starts at 2W / 3. Empty for
// another count.
std::vector<ViewportRect> LayoutRects(int layoutCells, int x0, int y0, int clientWidth, int clientHeight);

// One series of a shown study as the opening and the arrangement see it.
struct SeriesSummary {
  std::string modality;
  int images = 0;
};

// Where a cell starts: indices into the viewer's study list, the study's series list
// (the viewer's own, where series of modality "AU" count too) and the series' images.
struct CellStart {
  int study = 0, series = 0, image = 0;
  bool operator==(const CellStart&) const = default;
};

struct Opening {
  int cellCount = 0;
  std::vector<CellStart> starts;  // one per cell that the opening sets, from cell 0
};

// The cell count and start indices of a first activation: several studies one cell
// each (more than six: one cell); one study by its series (series of modality "AU",
// which no cell shows, are not counted and not given to a cell); a single CT or MR
// series one cell, another single series one cell per image up to six. Single-port
// browsing makes every opening one cell.
Opening ChooseOpening(int studyCount, const std::vector<SeriesSummary>& firstStudySeries, bool singlePort);

// The indices of the series a cell may show (all but modality "AU"), in list order.
std::vector<int> ShowableSeries(const std::vector<SeriesSummary>& series);

// What the arrangement hangs in cell k of a layout, or nothing (-1 study) for a cell it
// leaves as it is. `cellHasStudy` tells which cells already show a study: several
// studies and a one-series study fill only the empty cells; one study of several series
// hangs its series 0, 1, 2 ... in every cell again.
std::vector<CellStart> ArrangeStarts(int studyCount, const std::vector<SeriesSummary>& firstStudySeries,
                                     int cellCount, const std::vector<bool>& cellHasStudy);

}  // namespace vrk
