// The viewer's two timers as far as the cells need them: the filling of the cells when
// images were read, and the cine stepping of the active cell.
#include "workstation/viewer_form.h"

namespace vrk {

void TViewerFrm::Timer1Timer() {
  Timer1.SetInterval(0);
  if (refreshRequested.load(std::memory_order_acquire) && !RefreshCells()) return;  // stays stopped
  Timer1.SetInterval(100);
}

void TViewerFrm::Timer2Timer() {
  PlayBtn->setChecked(cineRunning);
  if (!cineRunning) return;
  TChildImage* active = ActiveCell();
  if (active == nullptr || !active->ShowsImage()) return;
  const TImages& image = *active->current->image;
  if (image.numberOfFrames > 1) {
    ++active->frameIndex;
    if (active->frameIndex >= static_cast<int>(image.LFrames.size())) NavigateImage(activeCell, 1);
  } else {
    NavigateImage(activeCell, 1);
  }
  Display(activeCell);
  ShowReferenceLines();
}

}  // namespace vrk
