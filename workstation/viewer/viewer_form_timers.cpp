// The viewer's two timers: Timer1 fills the cells with what the loaders have read, then
// reads further frames of multi-frame images and joins received objects of the shown
// studies; Timer2 steps the active cell's cine.
#include <algorithm>

#include "studydb/received_objects.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk {

void TViewerFrm::Timer1Timer() {
  Timer1.SetInterval(0);
  if (loaders.TakeRefresh()) refreshRequested.store(true, std::memory_order_release);
  if (refreshRequested.load(std::memory_order_acquire)) {
    if (!RefreshCells()) return;  // stays stopped
    // One mammography study, all read: its images side by side, at every refresh. Not
    // applied again while the layout is 1x2 already, which would only reset the active
    // cell and rearrange the cells under the user.
    if (studyList && cellCount != 2 && WantsMammographyLayout(*studyList)) N1x21Click();
  }
  // The disc viewer's studies never grow: the objects a listener received are not its.
  ReceivedObjectList& received = mode_ == ViewerMode::Workstation ? ReceivedObjects() : noReceivedObjects_;
  if (studyList && loaders.Timer1Tick(*studyList, received, cellsReady)) BuildThumbnails();
  Timer1.SetInterval(100);
}

void TViewerFrm::Timer2Timer() {
  PlayBtn->setChecked(cineRunning);
  if (!cineRunning) return;
  TChildImage* active = ActiveCell();
  if (active == nullptr || !active->ShowsImage()) return;
  const CineStep step = NextCineStep(*active->current->image, static_cast<uint32_t>(std::max(0, active->frameIndex)));
  active->frameIndex = static_cast<int>(step.frame);
  if (step.nextImage) NavigateImage(activeCell, 1);
  Display(activeCell);
  ShowReferenceLines();
}

}  // namespace vrk
