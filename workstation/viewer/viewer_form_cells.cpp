// The viewer's cells as a group: drawing, layouts, the arrangement of studies, series
// and images in them, the filling by the timer, reference lines and the thumbnail
// column.
#include <exception>

#include "core/log_writer.h"
#include "display/canvas.h"
#include "workstation/viewer/prompt.h"
#include "workstation/viewer/thumbnail_column.h"
#include "workstation/viewer/viewer_form.h"
#include "workstation/viewer/viewer_layout.h"
#include "workstation/viewer/viewer_series.h"

namespace vrk {

// Until RefreshCells has set cellsReady, a cell gets only its border and no image. An exception
// ends here as a message, so a caller that loops over the cells still reaches the next one.
void TViewerFrm::Display(int i) {
  TChildImage* cell = Cell(i);
  if (cell == nullptr) return;
  try {
    if (cellsReady)
      cell->Draw();
    else {
      cell->DrawBorder();
      cell->update();
    }
  } catch (const std::exception& e) {
    prompt_->ShowMessage(QString("Display(%1): %2").arg(i).arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    prompt_->ShowMessage(QString("Exception at Display(%1)").arg(i));
  }
}

void TViewerFrm::ShowCells() {
  // All six slots are visited, not just cellCount of them, so that cells left over from a larger
  // layout are hidden when a smaller one is applied.
  for (int i = 0; i < 6; ++i) {
    TChildImage* cell = Cell(i);
    if (cell == nullptr) continue;
    if (i < cellCount) {
      cell->show();
      Display(i);
    } else {
      cell->hide();
    }
  }
}

int TViewerFrm::SelectedCell() const {
  // Searched from the top, so with several cells selected the highest index wins. With none
  // selected the result is 0, the same as when cell 0 is selected.
  for (int i = 5; i >= 0; --i)
    if (TChildImage* cell = Cell(i); cell != nullptr && cell->selected) return i;
  return 0;
}

// Every cell is cleared before one is marked, which leaves at most one selected. An index outside
// 0 to 5 changes nothing. Nothing is redrawn here; ApplyLayout and ThumbnailDropped display the
// cells afterwards.
void TViewerFrm::SetActiveCell(int i) {
  if (i < 0 || i > 5) return;
  activeCell = i;
  for (auto& cell : cells)
    if (cell) cell->selected = false;
  if (TChildImage* cell = Cell(i)) cell->selected = true;
}

void TViewerFrm::NavigateImage(int i, int step) {
  TChildImage* cell = Cell(i);
  if (cell == nullptr) return;
  try {
    cell->StepImage(step, singlePort);
  } catch (const std::exception& e) {
    const std::string text = std::string("ERROR, TViewerFrm::NavigateImage, ") + e.what();
    WriteLog(text);
    prompt_->ShowMessage(QString::fromStdString(text));
  }
}

// A count of 5 becomes the six-cell layout, while 0 or 7 has no layout and leaves the present one
// standing. cellCount has to be set before ArrangeCells and ShowCells, which both read it.
void TViewerFrm::ApplyLayout(int count) {
  const int placed = LayoutCellCount(count);
  if (placed == 0 || !cells[0]) return;
  cellCount = placed;
  SetActiveCell(0);
  // The thumbnail column takes the left edge and the tool bar the top, so their sizes form the
  // origin from which the cells are laid out.
  const std::vector<ViewportRect> rects = LayoutRects(placed, ScrollBox1->width(), ToolBar1->height(), width(), height());
  for (size_t k = 0; k < rects.size() && k < cells.size(); ++k) {
    cells[k]->cellWidth = rects[k].width;
    cells[k]->cellHeight = rects[k].height;
    cells[k]->Place(rects[k].left, rects[k].top, rects[k].width, rects[k].height);
  }
  ArrangeCells();
  ShowCells();
}

void TViewerFrm::ArrangeCells() {
  if (!studyList || studyList->empty()) return;
  std::vector<bool> hasStudy;
  // A cell that does not exist counts as one without a study; this keeps the vector's positions
  // equal to the cell indices.
  for (auto& cell : cells) hasStudy.push_back(cell && cell->studyIndex >= 0);
  const std::vector<CellStart> starts = ArrangeStudies(*studyList, cellCount, hasStudy);
  for (size_t k = 0; k < starts.size() && k < cells.size(); ++k) {
    const CellStart& start = starts[k];
    // A negative study marks a cell that keeps what it has.
    if (start.study < 0) continue;
    TChildImage& cell = *cells[k];
    cell.startStudy = start.study;
    cell.startSeries = start.series;
    cell.startImage = start.image;
    cell.SetStudy(*(*studyList)[static_cast<size_t>(start.study)], start.study);
  }
}

// The position is looked up afresh by the series' UID, because an index remembered earlier may no
// longer fit once series were added. Gives -1 when the cell shows no series, its study index is
// outside the list or the study entry is null; callers must test for it before indexing.
int TViewerFrm::ViewerSeriesIndex(const TChildImage& cell) const {
  const DCMSeries* shown = cell.ShownSeries();
  if (shown == nullptr || !studyList || cell.studyIndex < 0 ||
      static_cast<size_t>(cell.studyIndex) >= studyList->size())
    return -1;
  const DCMStudy* study = (*studyList)[static_cast<size_t>(cell.studyIndex)].get();
  return study == nullptr ? -1 : SeriesPosition(*study, shown->SeriesInstanceUID);
}

// Gives false after an exception, on which Timer1Timer returns with its timer still stopped.
bool TViewerFrm::RefreshCells() {
  // Cleared before the work, not after it, so that a request raised while the cells are being
  // filled survives until the next tick.
  refreshRequested.store(false, std::memory_order_relaxed);
  // From here on Display draws images instead of bare borders. It stays set even if the filling
  // below throws.
  cellsReady = true;
  try {
    for (int k = 0; k < cellCount; ++k) {
      TChildImage* cell = Cell(k);
      if (cell == nullptr || cell->studyIndex < 0 || !studyList) continue;
      if (static_cast<size_t>(cell->studyIndex) >= studyList->size()) continue;
      DCMStudy* study = (*studyList)[static_cast<size_t>(cell->studyIndex)].get();
      const int index = ViewerSeriesIndex(*cell);
      // A cell whose series cannot be found is passed over, and the remaining cells are still
      // filled.
      if (study == nullptr || study->Series.empty() || index < 0) continue;
      cell->AddSeries(*study->Series[static_cast<size_t>(index)], index);
      cell->Draw();
      cell->DrawLoadingBar();
    }
  } catch (const std::exception& e) {
    WriteLog(std::string("ERROR, TViewerFrm::Timer1Timer, ") + e.what());
    return false;
  }
  return true;
}

// Does nothing unless the active cell shows an image, since the lines are drawn from it onto the
// other cells.
void TViewerFrm::ShowReferenceLines() {
  TChildImage* active = ActiveCell();
  if (active == nullptr || !active->ShowsImage()) return;
  for (int k = 0; k < cellCount; ++k) {
    if (k == activeCell) continue;
    // The cell is redrawn first, so that a line from an earlier call does not remain beside the
    // new one.
    Display(k);
    if (TChildImage* cell = Cell(k)) active->DrawReferenceLine(*cell);
  }
}

void TViewerFrm::BuildThumbnails() {
  if (!studyList || studyList->empty()) return;
  Panel1->setVisible(true);
  thumbnails->Build(studyList, Panel1->width());
  // Only after Build is the height of the thumbnails known, and the column width below depends on
  // the panel height set here.
  Panel1->setFixedHeight(thumbnails->height());
  ScrollBox1->setFixedWidth(Panel1->height() < ScrollBox1->height() ? Panel1->width() : 160);
}

bool TViewerFrm::PickToStart(const SeriesPick& pick, TChildImage& cell) const {
  // The panel's indices are checked against the lists as they are now, and the study and
  // series found by their UIDs: a series added by the live update may have moved them,
  // and the other viewer holds its studies in its own order.
  if (!studyList) return false;
  // Where the study and the series are both found, the three start fields are written; otherwise
  // the cell is left untouched. What the cell shows does not change until ChildDragDrop is called.
  const int studyIndex = StudyPosition(*studyList, pick.studyUID, pick.studyIndex);
  if (studyIndex < 0) return false;
  const int seriesIndex = SeriesPosition(*(*studyList)[static_cast<size_t>(studyIndex)], pick.seriesUID);
  if (seriesIndex < 0) return false;
  cell.startStudy = studyIndex;
  cell.startSeries = seriesIndex;
  cell.startImage = 0;
  return true;
}

void TViewerFrm::ThumbnailClicked(const SeriesPick& pick) {
  // The selected cells of both viewers take the series (the other one where it shows
  // the same study).
  for (TViewerFrm* viewer : {this, otherViewer_}) {
    if (viewer == nullptr || !viewer->cellsReady || (viewer != this && !viewer->isVisible())) continue;
    // PickToStart stands last in the condition because it writes to the cell: it must run only for
    // selected ones.
    for (int k = 0; k < viewer->cellCount; ++k)
      if (TChildImage* cell = viewer->Cell(k); cell != nullptr && cell->selected && viewer->PickToStart(pick, *cell))
        cell->ChildDragDrop();
  }
}

// Each cell is prepared with the dragged series and loses its selection. activeCell is left alone,
// which lets ThumbnailDropped restore the selection if the drop misses the cells.
void TViewerFrm::ThumbnailDragStarted(const SeriesPick& pick) {
  if (!cellsReady) return;
  for (int k = 0; k < cellCount; ++k)
    if (TChildImage* cell = Cell(k)) {
      PickToStart(pick, *cell);
      cell->selected = false;
      Display(k);
    }
}

void TViewerFrm::ThumbnailDropped(const SeriesPick& pick, QPoint globalPosition) {
  if (!cellsReady) return;
  // The geometry of a cell is relative to the viewer, so the screen position is converted before
  // the comparison.
  const QPoint at = mapFromGlobal(globalPosition);
  for (int k = 0; k < cellCount; ++k) {
    TChildImage* cell = Cell(k);
    if (cell == nullptr || !cell->isVisible() || !cell->geometry().contains(at)) continue;
    if (PickToStart(pick, *cell)) cell->ChildDragDrop();
    // The cell under the pointer ends the search even if the series was not found, and the
    // selection is not restored in that case.
    return;
  }
  // Dropped beside the cells: the active cell stays selected as before the drag.
  SetActiveCell(activeCell < 0 ? 0 : activeCell);
  for (int k = 0; k < cellCount; ++k) Display(k);
}

}  // namespace vrk
