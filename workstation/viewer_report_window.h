#pragma once
// The workstation's report editing and dictation for its viewers: the Report button's
// editor and the Voice Rec. button's dictation window, each made at its first use and
// kept for the viewer's life.
#include "workstation/services.h"
#include "workstation/viewer/viewer_form.h"

namespace vrk {

// The windows belong to the hooks, so each viewer gets hooks of its own; the services
// outlive the viewer.
TViewerFrm::ReportHooks ViewerReportHooks(const Services& services);

}  // namespace vrk
