#include "discviewer/browser/disc_viewers.h"

#include "workstation/modal_window.h"
#include "workstation/monitors.h"

namespace vrk::disc {

DiscViewers::DiscViewers(const std::string& settingsFile) {
  for (int index = 0; index < 2; ++index)
    viewers_[static_cast<size_t>(index)] = std::make_unique<TViewerFrm>(settingsFile, index);
}

DiscViewers::~DiscViewers() = default;

void DiscViewers::HandOver(StudyNodes studies, QWidget& owner) {
  TViewerFrm& viewer = Viewer(0);
  if (!shown_.empty()) {
    viewer.close();
    shown_.clear();
  }
  if (studies.empty()) return;
  // The viewer window takes its studies here once it shows them itself; until then the
  // list lives beside it for as long as it is shown.
  shown_ = std::move(studies);
  viewer.setWindowTitle("DICOM Viewer");
  if (MonitorRects().size() <= 1) {
    ShowModal(viewer, owner);
  } else {
    viewer.show();
  }
}

}  // namespace vrk::disc
