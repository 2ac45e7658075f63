/*
 * Computes how many cells a layout has, where they lie and which study, series and image each one
 * starts with, without touching any window. LayoutCellCount turns a requested number into a layout
 * that LayoutRects can divide into rectangles. ChooseOpening picks the cell count together with
 * the starts, while ArrangeStarts works with a count already given and looks at which cells hold a
 * study. Both pass the first study's series through ShowableSeries, and no state is kept between
 * calls.
 */
#include "workstation/viewer/viewer_layout.h"

#include <algorithm>

namespace vrk {

int LayoutCellCount(int cellCount) {
  switch (cellCount) {
    case 1: case 2: case 3: case 4: return cellCount;
    // Five has no layout of its own and takes the one with six cells.
    case 5: case 6: return 6;
    default: return 0;
  }
}

std::vector<ViewportRect> LayoutRects(int layoutCells, int x0, int y0, int clientWidth, int clientHeight) {
  const int width = clientWidth - x0;
  const int height = clientHeight - y0;
  std::vector<ViewportRect> rects;
  auto row = [&](int top, int h, int columns) {
    const int w = width / columns;
    for (int column = 0; column < columns; ++column) {
      // The third column starts at 2W / 3, which is not always 2w.
      const int left = column == 2 ? x0 + 2 * width / 3 : x0 + column * w;
      rects.push_back({left, top, w, h});
    }
  };
  switch (layoutCells) {
    case 1: row(y0, height, 1); break;
    case 2: row(y0, height, 2); break;
    case 3: row(y0, height, 3); break;
    // Cells are listed row by row, and that order is the cell index. An odd height loses a pixel:
    // 801 gives two rows of 400.
    case 4: row(y0, height / 2, 2); row(y0 + height / 2, height / 2, 2); break;
    case 6: row(y0, height / 2, 3); row(y0 + height / 2, height / 2, 3); break;
    default: break;
  }
  return rects;
}

// The results are positions in the full list, not in the filtered one: CT, AU, MR gives 0 and 2.
std::vector<int> ShowableSeries(const std::vector<SeriesSummary>& series) {
  std::vector<int> showable;
  for (size_t i = 0; i < series.size(); ++i)
    if (series[i].modality != "AU") showable.push_back(static_cast<int>(i));
  return showable;
}

Opening ChooseOpening(int studyCount, const std::vector<SeriesSummary>& firstStudySeries, bool singlePort) {
  Opening opening;
  if (studyCount > 6) {
    opening.cellCount = 1;
    opening.starts.push_back({});
  } else if (studyCount >= 2) {
    opening.cellCount = studyCount;
    for (int k = 0; k < studyCount; ++k) opening.starts.push_back({k, 0, 0});
  } else if (studyCount == 1) {
    const std::vector<int> showable = ShowableSeries(firstStudySeries);
    const int count = static_cast<int>(showable.size());
    // With more than six series only the cell count is chosen; starts stays empty.
    if (count > 6) {
      opening.cellCount = 6;
    } else if (count >= 2) {
      opening.cellCount = count;
      for (int k = 0; k < count; ++k) opening.starts.push_back({0, showable[static_cast<size_t>(k)], 0});
    } else if (count == 1) {
      const SeriesSummary& only = firstStudySeries[static_cast<size_t>(showable[0])];
      if (only.modality == "CT" || only.modality == "MR") {
        opening.cellCount = 1;
        opening.starts.push_back({0, showable[0], 0});
      } else {
        // Other modalities spread their images over the cells: 3 images give cells with images 0,
        // 1 and 2, 9 images give six cells, and a count of 0 still gives one.
        opening.cellCount = std::clamp(only.images, 1, 6);
        for (int k = 0; k < opening.cellCount; ++k) opening.starts.push_back({0, showable[0], k});
      }
    }
  }
  // Applied last, so that it overrides every choice above while keeping the first start.
  if (singlePort) {
    opening.cellCount = 1;
    if (opening.starts.size() > 1) opening.starts.resize(1);
  }
  return opening;
}

std::vector<CellStart> ArrangeStarts(int studyCount, const std::vector<SeriesSummary>& firstStudySeries,
                                     int cellCount, const std::vector<bool>& cellHasStudy) {
  // Every cell begins as -1, which ArrangeCells reads as leave alone. A negative cell count gives
  // an empty list.
  std::vector<CellStart> starts(static_cast<size_t>(std::max(cellCount, 0)), CellStart{-1, -1, -1});
  auto empty = [&](int k) { return static_cast<size_t>(k) >= cellHasStudy.size() || !cellHasStudy[static_cast<size_t>(k)]; };
  if (studyCount > 1) {
    for (int k = 0; k < std::min(studyCount, cellCount); ++k)
      if (empty(k)) starts[static_cast<size_t>(k)] = {k, 0, 0};
    return starts;
  }
  if (studyCount != 1) return starts;
  const std::vector<int> showable = ShowableSeries(firstStudySeries);
  if (showable.size() == 1) {
    const int series = showable[0];
    const int images = firstStudySeries[static_cast<size_t>(series)].images;
    for (int k = 0; k < std::min(images, cellCount); ++k)
      if (empty(k)) starts[static_cast<size_t>(k)] = {0, series, k};
  } else {
    // With several series the cells are assigned in order even if they already hold a study,
    // unlike in the cases above. With no showable series the loop does not run.
    for (int k = 0; k < std::min(static_cast<int>(showable.size()), cellCount); ++k)
      starts[static_cast<size_t>(k)] = {0, showable[static_cast<size_t>(k)], 0};
  }
  return starts;
}

}  // namespace vrk
