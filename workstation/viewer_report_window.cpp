#include "workstation/viewer_report_window.h"

#include <QPoint>
#include <QRect>
#include <memory>

#include "workstation/report_form.h"
#include "workstation/voice_form.h"

namespace vrk {

namespace {

// The windows of one viewer, shared by its two hooks.
struct ReportWindows {
  explicit ReportWindows(const Services& services) : services(services) {}
  const Services& services;
  std::unique_ptr<TReportForm> reportForm;
  std::unique_ptr<TVoiceFrm> voiceForm;
};

}  // namespace

TViewerFrm::ReportHooks ViewerReportHooks(const Services& services) {
  auto windows = std::make_shared<ReportWindows>(services);
  TViewerFrm::ReportHooks hooks;
  hooks.report = [windows](TViewerFrm& viewer, const DCMStudy& study, const std::string& reportFile) {
    if (!windows->reportForm) windows->reportForm = std::make_unique<TReportForm>(windows->services);
    windows->reportForm->OpenFor(study, reportFile, viewer.viewerIndex,
                                 QRect(viewer.ToolBar1->mapToGlobal(QPoint(0, 0)), viewer.ToolBar1->size()));
  };
  hooks.voice = [windows](TViewerFrm& viewer, const std::string& studyInstanceUID) {
    if (!windows->voiceForm) {
      windows->voiceForm = std::make_unique<TVoiceFrm>(windows->services);
      // The hooks live in the viewer: the window, and so its stepper, never outlives it.
      windows->voiceForm->SetImageStepper([&viewer](int step) { viewer.NavigateImage(viewer.activeCell, step); });
    }
    windows->voiceForm->OpenFor(studyInstanceUID, viewer.viewerIndex, viewer.activeCell);
  };
  return hooks;
}

}  // namespace vrk
