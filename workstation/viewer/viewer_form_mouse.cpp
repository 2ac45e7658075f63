// The viewer's routing of the pointer to its cells: moves go to the active cell even
// over another one; a press restores the tool buttons, takes every cell's pointer
// offset and lets the cell under the pointer select itself; the wheel steps the active
// cell or scrolls the thumbnail column.
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include "workstation/viewer/viewer_form.h"

namespace vrk {

// The position is turned from viewer to cell coordinates, and may lie outside the cell: with the
// active cell at x 600 and the pointer at 450, the tool gets -150.
void TViewerFrm::RouteMove(int x, int y, Qt::MouseButtons buttons) {
  TChildImage* active = ActiveCell();
  if (cellsReady && active != nullptr) active->MouseMoveTool(x - active->x(), y - active->y(), buttons);
}

void TViewerFrm::RoutePress(TChildImage& cell, Qt::MouseButton button, int x, int y) {
  RulerBtn->setChecked(measureMode);
  WLButton->setChecked(windowLevelMode);
  if (cellsReady)
    for (auto& each : cells) {
      if (!each) continue;
      // The old selection has to go before ChildMouseDown lets the pressed cell select itself;
      // otherwise SelectedCell could return an earlier cell with a higher index.
      each->selected = false;
      each->DrawBorder();
      each->update();
      each->SetMouseOffset(x - each->x(), y - each->y());
      // The start fields are brought in line with what the cell shows now, replacing values a drag
      // or click may have left there. If the series is not found, the earlier startSeries stays.
      each->startStudy = each->studyIndex;
      if (const int series = ViewerSeriesIndex(*each); series >= 0) each->startSeries = series;
    }
  cell.ChildMouseDown(button, x - cell.x(), y - cell.y());
  const int was = activeCell;
  // Read only after the press was handled by the cell. The lines are redrawn just when the active
  // cell changed, as they depend on which cell is active.
  activeCell = SelectedCell();
  if (activeCell != was) ShowReferenceLines();
}

void TViewerFrm::RouteRelease(TChildImage& cell, Qt::MouseButton button, int x, int y) {
  cell.ChildMouseUp(button, x - cell.x(), y - cell.y());
  // The cell hears of every button's release, but only the left one can change the active cell or
  // the measuring state.
  if (button != Qt::LeftButton) return;
  const int was = activeCell;
  activeCell = SelectedCell();
  if (activeCell != was) ShowReferenceLines();
  TChildImage* active = ActiveCell();
  if (active == nullptr || active->studyIndex < 0 || !measureMode) return;
  const bool angle = active->measureKind == Annotation::kAngle || active->measureKind == Annotation::kCobbAngle;
  // With measuring on, a state of 2 returns to 0 for kinds other than angles, and a state of 3
  // does so for the two angle kinds. An angle at 2 therefore carries on. 0 is also the state
  // RulerBtnClick starts with.
  if (active->toolState == 2 && !angle) active->toolState = 0;
  if (active->toolState == 3 && angle) active->toolState = 0;
}

void TViewerFrm::RouteDoubleClick() {
  TChildImage* active = ActiveCell();
  if (printWindowVisible_ || active == nullptr || !cells[0]) return;
  // Cell 0 takes over the active cell's series before the layout shrinks to one cell, because cell
  // 0 is the one that remains visible.
  cells[0]->startStudy = active->studyIndex;
  if (const int series = ViewerSeriesIndex(*active); series >= 0) cells[0]->startSeries = series;
  cells[0]->ChildDragDrop();
  N1x11Click();
}

void TViewerFrm::RouteWheel(int delta, int x) {
  if (x < ScrollBox1->width()) {
    // A delta of 120 gives 12 single steps of the scroll bar, upwards when positive and downwards
    // when negative. Less than 10 gives none.
    const int lines = delta > 0 ? delta / 10 : -delta / 10;
    for (int i = 0; i < lines; ++i)
      ScrollBox1->verticalScrollBar()->triggerAction(delta > 0 ? QAbstractSlider::SliderSingleStepSub
                                                               : QAbstractSlider::SliderSingleStepAdd);
    ScrollBox1->repaint();
    return;
  }
  TChildImage* active = ActiveCell();
  if (active == nullptr || !active->ShowsImage()) return;
  const int step = delta >= 0 ? -1 : 1;
  // Counts the frames held in memory, not the number the image declares, so stepping stays within
  // what has been read.
  const int loaded = static_cast<int>(active->current->image->LFrames.size());
  if (loaded > 1) {
    const int next = StepFrame(active->frameIndex, step, loaded);
    // A negative result means there is no further frame in this direction, and the step goes to
    // the neighbouring image instead.
    if (next < 0)
      NavigateImage(activeCell, step);
    else
      active->frameIndex = next;
    Display(activeCell);
  } else {
    NavigateImage(activeCell, step);
  }
  ShowReferenceLines();
}

bool TViewerFrm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ScrollBox1->viewport() && event->type() == QEvent::Wheel) {
    // Passing 0 for x places the event in the thumbnail column, whatever the pointer's real
    // position.
    RouteWheel(static_cast<QWheelEvent*>(event)->angleDelta().y(), 0);
    return true;
  }
  auto* cell = dynamic_cast<TChildImage*>(watched);
  if (cell == nullptr) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // The routing methods expect viewer coordinates and subtract each cell's origin themselves,
      // so the cell's own position must be mapped first.
      const QPoint at = cell->mapTo(this, mouse->position().toPoint());
      if (event->type() == QEvent::MouseMove)
        RouteMove(at.x(), at.y(), mouse->buttons());
      else if (event->type() == QEvent::MouseButtonPress)
        RoutePress(*cell, mouse->button(), at.x(), at.y());
      else if (event->type() == QEvent::MouseButtonRelease)
        RouteRelease(*cell, mouse->button(), at.x(), at.y());
      else if (mouse->button() == Qt::LeftButton)
        RouteDoubleClick();
      // The event ends here even where nothing was routed, such as a double click with another
      // button than the left.
      return true;
    }
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      RouteWheel(wheel->angleDelta().y(), cell->mapTo(this, wheel->position().toPoint()).x());
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace vrk
